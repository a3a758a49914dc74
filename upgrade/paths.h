#pragma once

#include <windows.h>

#include <string>

// Files and folders as the library tests them. None of these writes to the log.
namespace upgrade {

// Appends `name` after a backslash, unless `path` already ends with one. A path of at most one character is left as
// it is, and the answer is 0; otherwise 1.
int AppendPath(std::string& path, const std::string& name);

enum class Network { Leave, Connect };

// 1 when the path names an existing folder. Drive forms such as "C:" and "C:\" answer 1 without touching the disk.
// With Network::Connect a network path is first connected, and `owner` owns any dialog that this shows.
int DirectoryExists(const std::string& path, Network network = Network::Leave, HWND owner = nullptr);

// 0 when the folder holds anything besides "." and ".."; 1 otherwise, also when it cannot be listed.
int IsDirectoryEmpty(const std::string& folder);

// 1 when a search for the path finds anything: a file, a folder or a match of a wildcard pattern.
int FileExists(const std::string& path);

// `base` itself when nothing of that name exists, else the first free name with 0, then 01 up to 10000, put
// before the extension. Answers 0 when even the name with 10000 exists; `result` then holds that name.
int MakeUniqueFileName(const std::string& base, std::string& result);

// Creates the folder and the missing ones above it. 0, also when it already exists, or a Windows error code; an
// empty path gives 1.
DWORD CreateDirectoryTree(const std::string& path);

}  // namespace upgrade
