#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "win32/handle.h"

// After a failure, GetLastError tells why.
namespace win32 {

class File {
public:
    explicit File(Handle handle) : handle_(std::move(handle)) {}

    static std::optional<File> Open(const std::string& path, DWORD access, DWORD share, DWORD disposition,
                                    DWORD flags = FILE_ATTRIBUTE_NORMAL);
    static std::optional<File> OpenForReading(const std::string& path);
    // Creates the file or empties it.
    static std::optional<File> Create(const std::string& path);

    // The number of bytes read, which is 0 at the end of the file.
    std::optional<DWORD> Read(void* buffer, DWORD size) const;
    bool ReadExactly(void* buffer, DWORD size) const { return Read(buffer, size) == size; }

    // A short write is a failure.
    bool Write(const void* data, DWORD size) const;
    bool Write(std::string_view bytes) const { return Write(bytes.data(), bytes.size()); }

    bool Seek(uint64_t offset) const;
    std::optional<uint64_t> Size() const;
    bool Flush() const { return FlushFileBuffers(handle_.Get()); }
    HANDLE Get() const { return handle_.Get(); }

private:
    Handle handle_;
};

// True for a file, false for a folder. Wildcards match nothing.
bool IsFile(const std::string& path);

std::optional<std::string> ReadWholeFile(const std::string& path);

// Makes `bytes` the content of the file, through a draft beside it (draft.h). A failure leaves an existing file as it
// was, and leaves no file that was not there.
bool WriteWholeFile(const std::string& path, std::string_view bytes);

// Renames `source` to `target` on the same volume. A failure leaves both as they were.
bool MoveReplacing(const std::string& source, const std::string& target);

// Deletes a file even when it is read-only.
bool ForceDeleteFile(const std::string& path);

}  // namespace win32
