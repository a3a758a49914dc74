#include "package_contract/result_file.h"

#include <windows.h>

#include <cstring>

#include "win32/file.h"
#include "win32/handle.h"
#include "win32/path.h"

namespace package_contract {
namespace {

constexpr size_t kCountBytes = 4;

void PutU32(std::string& bytes, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>((value >> shift) & 0xFF);
}

// Takes bytes off the front of the text, failing once it runs short.
class Reader {
public:
    explicit Reader(std::string_view bytes) : rest_(bytes) {}

    std::optional<uint32_t> U32() {
        if (rest_.size() < 4) return std::nullopt;
        uint32_t value = 0;
        for (int index = 3; index >= 0; --index) value = (value << 8) | static_cast<unsigned char>(rest_[index]);
        rest_.remove_prefix(4);
        return value;
    }

    std::optional<std::string> Text(size_t max_bytes) {
        const auto length = U32();
        if (!length || *length > max_bytes || *length > rest_.size()) return std::nullopt;
        std::string text(rest_.substr(0, *length));
        rest_.remove_prefix(*length);
        return text;
    }

    std::optional<ResultRecord> Record() {
        ResultRecord record;
        const auto kind = U32();
        const auto result = U32();
        if (!kind || !result || rest_.empty()) return std::nullopt;
        record.kind = *kind;
        record.result = static_cast<int32_t>(*result);
        record.is_package = rest_[0] != 0;
        rest_.remove_prefix(1);
        auto base_name = Text(kMaxBaseNameBytes);
        auto file_name = base_name ? Text(kMaxFileNameBytes) : std::nullopt;
        if (!file_name) return std::nullopt;
        record.base_name = std::move(*base_name);
        record.file_name = std::move(*file_name);
        return record;
    }

    size_t Remaining() const { return rest_.size(); }

private:
    std::string_view rest_;
};

// Where the counted records end, or nothing when they are not all there.
std::optional<size_t> EndOfCountedRecords(std::string_view bytes, uint32_t count) {
    Reader reader(bytes.substr(kCountBytes));
    for (uint32_t index = 0; index < count; ++index) {
        if (!reader.Record()) return std::nullopt;
    }
    return bytes.size() - reader.Remaining();
}

std::optional<std::string> ReadAll(const win32::File& file) {
    const auto size = file.Size();
    if (!size || *size > MAXDWORD) return std::nullopt;
    std::string bytes(static_cast<size_t>(*size), '\0');
    if (!file.Seek(0) || !file.ReadExactly(bytes.data(), bytes.size())) return std::nullopt;
    return bytes;
}

std::optional<std::vector<ResultRecord>> ReadRecords(const std::optional<win32::File>& file) {
    const auto bytes = file ? ReadAll(*file) : std::nullopt;
    return bytes ? DecodeResultFile(*bytes) : std::nullopt;
}

}  // namespace

ResultRecord MakeResultRecord(uint32_t kind, std::string_view entry_name, int32_t result, bool is_package) {
    ResultRecord record{kind, result, is_package, win32::StripExtension(entry_name), std::string(entry_name)};
    if (record.base_name.size() > kMaxBaseNameBytes) record.base_name.resize(kMaxBaseNameBytes);
    if (record.file_name.size() > kMaxFileNameBytes) record.file_name.resize(kMaxFileNameBytes);
    return record;
}

std::string EncodeResultRecord(const ResultRecord& record) {
    std::string bytes;
    PutU32(bytes, record.kind);
    PutU32(bytes, static_cast<uint32_t>(record.result));
    bytes += static_cast<char>(record.is_package ? 1 : 0);
    PutU32(bytes, record.base_name.size());
    bytes += record.base_name;
    PutU32(bytes, record.file_name.size());
    bytes += record.file_name;
    return bytes;
}

std::optional<std::vector<ResultRecord>> DecodeResultFile(std::string_view bytes) {
    Reader reader(bytes);
    const auto count = reader.U32();
    if (!count) return std::nullopt;
    // Every record takes at least its fixed bytes, so a count the file cannot hold is refused before anything grows.
    if (*count > reader.Remaining() / kResultRecordFixedBytes) return std::nullopt;
    std::vector<ResultRecord> records;
    records.reserve(*count);
    for (uint32_t index = 0; index < *count; ++index) {
        auto record = reader.Record();
        if (!record) return std::nullopt;
        records.push_back(std::move(*record));
    }
    return records;
}

bool AppendResultRecord(const std::string& path, const ResultRecord& record) {
    const auto file = win32::File::Open(path, GENERIC_READ | GENERIC_WRITE, 0, OPEN_ALWAYS);
    if (!file) return false;
    const auto bytes = ReadAll(*file);
    if (!bytes) return false;

    std::string count_bytes;
    if (bytes->size() < kCountBytes) {
        // A new file gets count and record in one write.
        PutU32(count_bytes, 1);
        return file->Seek(0) && file->Write(count_bytes + EncodeResultRecord(record)) && SetEndOfFile(file->Get());
    }
    uint32_t count = 0;
    memcpy(&count, bytes->data(), sizeof count);
    const auto end = EndOfCountedRecords(*bytes, count);
    if (!end || count == MAXDWORD) return false;
    if (!file->Seek(*end) || !file->Write(EncodeResultRecord(record)) || !SetEndOfFile(file->Get()) || !file->Flush()) {
        return false;
    }
    PutU32(count_bytes, count + 1);
    return file->Seek(0) && file->Write(count_bytes);
}

std::optional<std::vector<ResultRecord>> ReadResultFile(const std::string& path) {
    return ReadRecords(win32::File::Open(path, GENERIC_READ, 0, OPEN_EXISTING));
}

std::optional<std::vector<ResultRecord>> ReadResultFile(const std::wstring& path) {
    win32::Handle handle(
        CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle) return std::nullopt;
    return ReadRecords(win32::File(std::move(handle)));
}

}  // namespace package_contract
