#pragma once

#include <string>
#include <string_view>

// The contract's rules for callers that hold their paths in UTF-16, as the custom actions do: a conversion to the
// ANSI code page could lose characters of a path.
namespace package_contract {

// ExtractionFolderOf for a UTF-16 "SOURCEDIR": one trailing backslash dropped, then cut at the last backslash. Empty
// when there is no backslash.
inline std::wstring ExtractionFolderOfW(std::wstring_view source_folder) {
    if (!source_folder.empty() && source_folder.back() == L'\\') source_folder.remove_suffix(1);
    const size_t last = source_folder.rfind(L'\\');
    return std::wstring(source_folder.substr(0, last == std::wstring_view::npos ? 0 : last));
}

// A name of the contract, which is plain ASCII, as UTF-16.
inline std::wstring WideName(std::string_view name) { return std::wstring(name.begin(), name.end()); }

}  // namespace package_contract
