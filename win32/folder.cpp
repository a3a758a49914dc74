#include "win32/folder.h"

#include "win32/file.h"
#include "win32/handle.h"
#include "win32/path.h"

namespace win32 {
namespace {

// For the calls that fill a buffer and answer its length, or the length they would have needed.
template <typename Query>
std::string QueryPath(Query query) {
    char path[MAX_PATH];
    const DWORD length = query(path, DWORD{sizeof path});
    return std::string(path, length < sizeof path ? length : 0);
}

DWORD CreateFolder(const std::string& path) {
    return CreateDirectoryA(path.c_str(), nullptr) ? ERROR_SUCCESS : GetLastError();
}

}  // namespace

std::vector<FolderEntry> ListFolder(const std::string& folder, const char* pattern) {
    std::vector<FolderEntry> entries;
    if (folder.empty()) return entries;
    WIN32_FIND_DATAA found;
    const Search search(FindFirstFileA(AppendPathPart(folder, pattern).c_str(), &found));
    if (!search) return entries;
    do {
        const std::string_view name = found.cFileName;
        if (name != "." && name != "..") entries.push_back({std::string(name), found.dwFileAttributes});
    } while (FindNextFileA(search.Get(), &found));
    return entries;
}

bool IsFolder(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

DWORD CreateFolderChain(const std::string& path) {
    DWORD error = CreateFolder(path);
    const std::string parent = ParentFolder(path);
    if ((error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) && !parent.empty()) {
        error = CreateFolderChain(parent);
        if (error != ERROR_SUCCESS) return error;
        error = CreateFolder(path);
    }
    return error == ERROR_ALREADY_EXISTS ? ERROR_SUCCESS : error;
}

bool RemoveTree(const std::string& folder) {
    const DWORD attributes = GetFileAttributesA(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND;
    }
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        for (const FolderEntry& entry : ListFolder(folder)) {
            const std::string path = AppendPathPart(folder, entry.name);
            entry.IsFolder() ? RemoveTree(path) : ForceDeleteFile(path);
        }
        if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesA(folder.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    return RemoveDirectoryA(folder.c_str());
}

std::string TempFolder() {
    return QueryPath([](char* out, DWORD size) { return GetTempPathA(size, out); });
}

std::string WindowsFolder() { return QueryPath(GetWindowsDirectoryA); }

std::string SystemFolder() { return QueryPath(GetSystemDirectoryA); }

std::string FullPath(const std::string& path) {
    char* name = nullptr;
    return QueryPath([&](char* out, DWORD size) { return GetFullPathNameA(path.c_str(), size, out, &name); });
}

std::string ShortPath(const std::string& path) {
    return QueryPath([&](char* out, DWORD size) { return GetShortPathNameA(path.c_str(), out, size); });
}

}  // namespace win32
