// Paths as the custom actions handle them: UTF-16 texts, held within the 260 characters that Windows gives a path.
#pragma once

#include <windows.h>

#include <msi.h>

#include <optional>
#include <string>
#include <string_view>

namespace custom_actions {

// The most characters of a path, without its terminating NUL.
inline constexpr size_t kPathLength = MAX_PATH - 1;

bool EndsWithBackslash(std::wstring_view path);
// An empty path stays empty.
std::wstring AddBackslash(std::wstring_view path);

// A file of the extraction folder, which every package of a solution package finds as the parent of its own
// "SOURCEDIR". Nothing when "SOURCEDIR" cannot be read, has no parent folder or the path would be too long.
std::optional<std::wstring> ExtractionFolderFile(MSIHANDLE install, std::wstring_view file_name);

}  // namespace custom_actions
