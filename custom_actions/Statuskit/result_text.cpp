#include "custom_actions/Statuskit/result_text.h"

#include <optional>

#include "custom_actions/Statuskit/words.h"
#include "custom_actions/common/log.h"
#include "custom_actions/common/paths.h"
#include "custom_actions/common/session.h"
#include "package_contract/properties.h"
#include "package_contract/rounds.h"
#include "package_contract/wide_names.h"
#include "win32/text.h"

namespace statuskit {
namespace {

using package_contract::ResultRecord;
using package_contract::Round;

constexpr size_t kNameColumns = 46;
constexpr size_t kLongestWholeName = 45;
constexpr size_t kShortenedName = 41;
constexpr size_t kOutcomeColumn = 57;
constexpr size_t kWordLength = 9;
constexpr size_t kBaseNameLength = 511;

constexpr UINT kCancelled = ERROR_INSTALL_USEREXIT;
constexpr UINT kRebootInitiated = ERROR_SUCCESS_REBOOT_INITIATED;
constexpr UINT kRebootRequired = ERROR_SUCCESS_REBOOT_REQUIRED;

unsigned OutcomeWord(int32_t result) {
    switch (static_cast<UINT>(result)) {
        case ERROR_SUCCESS: return WORD_SUCCESS;
        case kCancelled: return WORD_CANCELLED;
        case kRebootInitiated:
        case kRebootRequired: return WORD_REBOOT;
        default: return WORD_FAILED;
    }
}

std::wstring LoadWord(unsigned id) {
    wchar_t text[kWordLength + 1] = L"";
    return std::wstring(text, LoadStringW(custom_actions::ModuleInstance(), id, text, kWordLength + 1));
}

void PadTo(std::wstring& line, size_t columns) {
    if (line.size() < columns) line.append(columns - line.size(), L' ');
}

std::optional<std::wstring> StatusFilePath(MSIHANDLE install) {
    return custom_actions::ExtractionFolderFile(install, package_contract::WideName(package_contract::kResultFileName));
}

}  // namespace

std::wstring ResultTable(const std::vector<ResultRecord>& records, std::wstring (*word)(unsigned id)) {
    std::wstring table;
    for (const ResultRecord& record : records) {
        const auto round = static_cast<Round>(record.kind);
        if (round != Round::Install && round != Round::Rollback) continue;
        std::wstring line = win32::ToWide(record.base_name).substr(0, kBaseNameLength);
        if (line.size() > kLongestWholeName) line = line.substr(0, kShortenedName) + L"...";
        PadTo(line, kNameColumns);
        line += word(round == Round::Install ? WORD_INSTALL : WORD_ROLLBACK).substr(0, kWordLength);
        PadTo(line, kOutcomeColumn);
        line += word(OutcomeWord(record.result)).substr(0, kWordLength);
        table += line + L"\r\n";
    }
    return table;
}

UINT LoadStatusFile(MSIHANDLE install) {
    const auto path = StatusFilePath(install);
    if (!path) return custom_actions::kSuccess;
    // Every record or none: a damaged file, or one that another holds open, gives no table at all.
    const auto records = package_contract::ReadResultFile(*path);
    if (!records || records->empty()) return custom_actions::kSuccess;
    const std::wstring table = ResultTable(*records, LoadWord);
    return MsiSetPropertyW(install, package_contract::WideName(package_contract::kResultTextProperty).c_str(),
                           table.c_str());
}

}  // namespace statuskit
