#include "package_contract/extraction_folder.h"

#include "win32/path.h"
#include "win32/text.h"

namespace package_contract {

std::string ExtractionFolderName(unsigned number) {
    return win32::Format("%s%04X", kExtractionFolderPrefix, number & 0xFFFFu);
}

bool HasExtractionFolderName(std::string_view path) {
    if (win32::EndsWithBackslash(path)) path.remove_suffix(1);
    const std::string name = win32::FileNamePart(path);
    constexpr std::string_view kPrefix = kExtractionFolderPrefix;
    if (name.size() != kPrefix.size() + 4 || !win32::StartsWithIgnoreCase(name, kPrefix)) return false;
    for (const char digit : std::string_view(name).substr(kPrefix.size())) {
        const char upper = digit >= 'a' && digit <= 'f' ? static_cast<char>(digit - 'a' + 'A') : digit;
        if (!((upper >= '0' && upper <= '9') || (upper >= 'A' && upper <= 'F'))) return false;
    }
    return true;
}

std::wstring ExtractionFolderOf(std::wstring_view source_folder) {
    if (source_folder.ends_with(L'\\')) source_folder.remove_suffix(1);
    const size_t last = source_folder.rfind(L'\\');
    return std::wstring(source_folder.substr(0, last == std::wstring_view::npos ? 0 : last));
}

std::string PathInExtractionFolder(std::string_view folder, std::string_view file_name) {
    return win32::AppendPathPart(folder, file_name);
}

}  // namespace package_contract
