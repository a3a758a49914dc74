#include "win32/file.h"

#include "win32/file_security.h"
#include "win32/os.h"
#include "win32/path.h"

namespace win32 {
namespace {

// Creates an empty file with a new name in the folder of `path`.
std::optional<std::string> CreateFileBeside(const std::string& path) {
    const std::string folder = FolderPart(path);
    char name[MAX_PATH];
    if (!GetTempFileNameA(folder.empty() ? "." : folder.c_str(), "~vw", 0, name)) return std::nullopt;
    return name;
}

// The highest number that a name of GetTempFileName holds.
constexpr UINT kDraftNumbers = 0xFFFF;

struct Draft {
    std::string path;
    File file;
};

// A new file with a free name in the folder of `path`, open for writing and shared with no one. It has the security
// that it is given from its creation on, so that what is written to it is never open to more than the file it is to
// replace; the creator's handle has every right that it asks for, whatever that security allows.
std::optional<Draft> CreateDraftBeside(const std::string& path, const FileSecurity& security) {
    const std::string folder = FolderPart(path);
    FileSecurity::ForCreation creation(security);
    const UINT first = GetTickCount() % kDraftNumbers;
    for (UINT count = 0; count < kDraftNumbers; ++count) {
        char name[MAX_PATH];
        if (!GetTempFileNameA(folder.empty() ? "." : folder.c_str(), "~vw", (first + count) % kDraftNumbers + 1,
                              name)) {
            return std::nullopt;
        }
        Handle handle(CreateFileA(name, GENERIC_WRITE | security.NeededAccess(), 0, creation.Get(), CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!handle) {
            if (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS) continue;
            return std::nullopt;
        }
        Draft draft{name, File(std::move(handle))};
        if (security.PutOn(draft.file.Get())) return draft;
        const DWORD error = GetLastError();
        draft.file = File(Handle());
        DeleteFileA(name);
        SetLastError(error);
        return std::nullopt;
    }
    SetLastError(ERROR_FILE_EXISTS);
    return std::nullopt;
}

// On the NT family the new file keeps the access list, owner and group of the one it replaces.
bool WriteDraft(const std::string& path, std::string_view bytes, std::string& draft_path) {
    const auto security = FileSecurity::Of(path);
    if (!security) return false;
    auto draft = CreateDraftBeside(path, *security);
    if (!draft) return false;
    draft_path = draft->path;
    return draft->file.Write(bytes) && draft->file.Flush();
}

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
    std::string draft;
    if (WriteDraft(path, bytes, draft) && MoveReplacing(draft, path)) return true;
    const DWORD error = GetLastError();
    if (!draft.empty()) DeleteFileA(draft.c_str());
    SetLastError(error);
    return false;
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
