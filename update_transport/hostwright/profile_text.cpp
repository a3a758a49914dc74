#include "update_transport/hostwright/profile_text.h"

#include <algorithm>

#include "win32/file.h"
#include "win32/text.h"

namespace transport {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

}  // namespace

void AppendSection(std::string& text, std::string_view name, std::initializer_list<KeyValue> keys) {
    text.append("[").append(name).append("]").append(kLineEnd);
    for (const auto& [key, value] : keys) text.append(key).append("=").append(value).append(kLineEnd);
}

CWholeFile::CWholeFile(const std::string& path) {
    if (auto bytes = win32::ReadWholeFile(path)) buffer_.emplace(std::move(*bytes));
}

std::optional<std::string> CWholeFile::ReadLine() {
    if (!buffer_ || position_ >= buffer_->Bytes().size()) return std::nullopt;
    const std::string_view rest = buffer_->Bytes().substr(position_);
    std::string line(rest.substr(0, rest.find_first_of(kLineEnd)));
    position_ += line.size() + (rest.substr(line.size()).starts_with(kLineEnd) ? kLineEnd.size() : 1);
    std::erase_if(line, [](unsigned char c) { return c < ' '; });
    return line;
}

bool CProfileLine::IsSection() const {
    const auto first = std::find_if(text_.begin(), text_.end(), [](unsigned char c) { return c > ' '; });
    return first != text_.end() && *first == '[';
}

std::string_view CProfileLine::GetSectionName() const {
    const std::string_view rest = text_.substr(text_.find('[') + 1);
    const size_t end = win32::FindLast(rest, "]");
    return rest.substr(0, end == std::string_view::npos ? 0 : end);
}

KeyValue CProfileLine::SplitKeyValue() const {
    const size_t equals = text_.find('=');
    if (equals == std::string_view::npos) return {text_, {}};
    return {text_.substr(0, equals), text_.substr(equals + 1)};
}

void CLineWriter::WriteLine(std::string_view line) { text_.append(line).append(kLineEnd); }

bool CLineWriter::Commit() const { return win32::WriteWholeFile(path_, text_); }

}  // namespace transport
