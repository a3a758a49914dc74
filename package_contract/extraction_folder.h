#pragma once

#include <string>
#include <string_view>

// The extraction folder of a package run: "~VTX" and four upper-case hexadecimal digits, under the user's temporary
// folder. Each payload file lies in it as name\name, beside the option file and the result file, so a package sees
// the folder as the parent of its "SOURCEDIR".
namespace package_contract {

inline constexpr char kExtractionFolderPrefix[] = "~VTX";

// "~VTX" and the low 16 bits of `number` as four upper-case hexadecimal digits.
std::string ExtractionFolderName(unsigned number);

// True when the last component of `path` (a trailing backslash allowed) has the form of ExtractionFolderName, in
// either case, as the file system compares names.
bool HasExtractionFolderName(std::string_view path);

// The extraction folder of a package whose "SOURCEDIR" is `source_folder`: one trailing backslash dropped, then cut
// at the last backslash. Empty when there is no backslash. In UTF-16, as the packages' custom actions read
// "SOURCEDIR": a conversion to the ANSI code page could lose characters of the path.
std::wstring ExtractionFolderOf(std::wstring_view source_folder);

// A file of the extraction folder, such as the option file or the result file.
std::string PathInExtractionFolder(std::string_view folder, std::string_view file_name);

}  // namespace package_contract
