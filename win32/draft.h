#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "win32/handle.h"

// The new content of a file, written beside it and then put in its place, so that a reader finds the old file or the
// new one whole. A draft is made exclusively, so it never takes over a file that was there. On the NT family it has
// the access list, owner and group of the file it is to replace from the moment it holds anything (see
// file_security.h), and nobody else can open it until it is in place. However it ends short of its place it is
// deleted, whatever access list or attribute it carries, and the target stays as it was. After a failure,
// GetLastError tells why.
namespace win32 {

class FileSecurity;

class Draft {
public:
    // A draft under a name of its own in the folder of `target`: `prefix`, four hexadecimal digits and ".tmp", or,
    // where that would not fit in MAX_PATH, "~" and as many digits as do. So any target whose own path fits can be
    // replaced. A name that a file has already is passed over.
    static std::optional<Draft> Beside(const std::wstring& target, std::wstring_view prefix);
    static std::optional<Draft> Beside(const std::string& target, std::string_view prefix = "~vw");
    // A draft under the name `path`, which must be in the folder of `target`. A file of that name is the writer's own
    // from an earlier run and is deleted first; when it cannot be, there is no draft.
    static std::optional<Draft> Named(const std::string& target, const std::string& path);

    Draft(Draft&& other) noexcept;
    Draft& operator=(Draft&&) = delete;
    // Deletes the draft unless it has taken the target's place.
    ~Draft();

    // A short write is a failure.
    bool Write(const void* data, DWORD size) const;
    bool Write(std::string_view bytes) const { return Write(bytes.data(), static_cast<DWORD>(bytes.size())); }

    // Flushes the draft and puts it in the target's place. On failure the draft is gone and the target as it was.
    bool Replace();

private:
    Draft(std::wstring target, std::wstring path, Handle file);
    static std::optional<Draft> Create(const std::wstring& target, const std::wstring& path,
                                       const FileSecurity& security);
    void Discard();

    std::wstring target_;
    std::wstring path_;      // Empty once the draft is in place or gone.
    std::string ansi_path_;  // Windows 9x only, so that deleting the draft needs no memory.
    Handle file_;
};

// Makes an empty file under a free name beside `path`, as a draft is named, and answers its path.
std::optional<std::string> CreateFileBeside(const std::string& path);

}  // namespace win32
