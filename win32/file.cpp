#include "win32/file.h"

#include "win32/draft.h"
#include "win32/os.h"

namespace win32 {
namespace {

// Windows 9x cannot rename over a file, so the old one steps aside until the new one has its place.
bool MoveReplacingInSteps(const std::string& source, const std::string& target) {
    const DWORD attributes = GetFileAttributesA(target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return MoveFileA(source.c_str(), target.c_str());
    if (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    const auto aside = CreateFileBeside(target);
    if (!aside || !DeleteFileA(aside->c_str()) || !MoveFileA(target.c_str(), aside->c_str())) return false;
    if (MoveFileA(source.c_str(), target.c_str())) {
        DeleteFileA(aside->c_str());
        return true;
    }
    const DWORD error = GetLastError();
    MoveFileA(aside->c_str(), target.c_str());
    SetLastError(error);
    return false;
}

}  // namespace

std::optional<File> File::Open(const std::string& path, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
    Handle handle(CreateFileA(path.c_str(), access, share, nullptr, disposition, flags, nullptr));
    if (!handle) return std::nullopt;
    return File(std::move(handle));
}

std::optional<File> File::OpenForReading(const std::string& path) {
    return Open(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
}

std::optional<File> File::Create(const std::string& path) { return Open(path, GENERIC_WRITE, 0, CREATE_ALWAYS); }

std::optional<DWORD> File::Read(void* buffer, DWORD size) const {
    DWORD count = 0;
    if (!ReadFile(handle_.Get(), buffer, size, &count, nullptr)) return std::nullopt;
    return count;
}

bool File::Write(const void* data, DWORD size) const {
    DWORD count = 0;
    if (size != 0 && !WriteFile(handle_.Get(), data, size, &count, nullptr)) return false;
    if (count != size) SetLastError(ERROR_DISK_FULL);
    return count == size;
}

bool File::Seek(uint64_t offset) const {
    auto high = static_cast<LONG>(offset >> 32);
    SetLastError(NO_ERROR);
    const DWORD low = SetFilePointer(handle_.Get(), static_cast<LONG>(offset), &high, FILE_BEGIN);
    return low != INVALID_SET_FILE_POINTER || GetLastError() == NO_ERROR;
}

std::optional<uint64_t> File::Size() const {
    DWORD high = 0;
    SetLastError(NO_ERROR);
    const DWORD low = GetFileSize(handle_.Get(), &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return std::nullopt;
    return uint64_t{high} << 32 | low;
}

bool IsFile(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
    const auto file = File::OpenForReading(path);
    const auto size = file ? file->Size() : std::nullopt;
    if (!size) return std::nullopt;
    std::string bytes;
    if (*size > bytes.max_size()) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return std::nullopt;
    }
    bytes.resize(static_cast<size_t>(*size));
    if (!file->ReadExactly(bytes.data(), bytes.size())) return std::nullopt;
    return bytes;
}

bool WriteWholeFile(const std::string& path, std::string_view bytes) {
    auto draft = Draft::Beside(path);
    return draft && draft->Write(bytes) && draft->Replace();
}

bool MoveReplacing(const std::string& source, const std::string& target) {
    if (!IsNtFamily()) return MoveReplacingInSteps(source, target);
    return MoveFileExA(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING);
}

bool ForceDeleteFile(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
        SetFileAttributesA(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    }
    return DeleteFileA(path.c_str());
}

}  // namespace win32
