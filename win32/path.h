#pragma once

#include <string>
#include <string_view>

// Operations on the text of a path. None of them touches the disk.
namespace win32 {

bool EndsWithBackslash(std::string_view path);

// An empty path stays empty: it must not turn into the root of the current drive.
std::string AddBackslash(std::string_view path);
std::string AppendPathPart(std::string_view path, std::string_view part);

// What follows the last backslash; the whole text when there is none, or nothing follows it.
std::string FileNamePart(std::string_view path);

// Up to and including the last backslash; empty when there is none.
std::string FolderPart(std::string_view path);

// Up to the last backslash, without it; empty when there is none.
std::string ParentFolder(std::string_view path);

// Up to the last full stop; the whole name when there is none.
std::string StripExtension(std::string_view name);

// True when the name can only mean a file directly inside the folder it is appended to: it has no separator, colon,
// wildcard or control character, and is not "", ".", ".." or a device such as "NUL" or "com1.txt".
bool IsPlainFileName(std::string_view name);

}  // namespace win32
