#include "custom_actions/common/paths.h"

#include "custom_actions/common/session.h"
#include "package_contract/extraction_folder.h"

namespace custom_actions {

bool EndsWithBackslash(std::wstring_view path) { return !path.empty() && path.back() == L'\\'; }

std::wstring AddBackslash(std::wstring_view path) {
    std::wstring result(path);
    if (!path.empty() && !EndsWithBackslash(path)) result += L'\\';
    return result;
}

std::optional<std::wstring> ExtractionFolderFile(MSIHANDLE install, std::wstring_view file_name) {
    const Text source = ReadProperty(install, L"SOURCEDIR", MAX_PATH);
    if (!source) return std::nullopt;
    const std::wstring folder = package_contract::ExtractionFolderOf(source.value);
    // Without a folder the name alone would be taken from the Windows folder.
    if (folder.empty()) return std::nullopt;
    std::wstring path = AddBackslash(folder).append(file_name);
    if (path.size() > kPathLength) return std::nullopt;
    return path;
}

}  // namespace custom_actions
