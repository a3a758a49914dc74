#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace win32 {

struct FolderEntry {
    std::string name;
    DWORD attributes = 0;

    bool IsFolder() const { return attributes & FILE_ATTRIBUTE_DIRECTORY; }
    // A junction or symbolic link: what lies behind it belongs to someone else.
    bool IsLink() const { return attributes & FILE_ATTRIBUTE_REPARSE_POINT; }
};

// The matching entries without "." and "..". Empty when the folder cannot be listed or its path is empty.
std::vector<FolderEntry> ListFolder(const std::string& folder, const char* pattern = "*.*");

bool IsFolder(const std::string& path);

// Creates the folder and the missing ones above it. Answers a Windows error code; one that is already there is no
// error.
DWORD CreateFolderChain(const std::string& path);

// Removes as much of the folder as it can, read-only files too, without following links. True when it is gone.
bool RemoveTree(const std::string& folder);

// Each of these is empty on failure, also when the result would not fit in MAX_PATH.
std::string TempFolder();  // Ends with a backslash.
std::string WindowsFolder();
std::string SystemFolder();
std::string FullPath(const std::string& path);
std::string ShortPath(const std::string& path);

}  // namespace win32
