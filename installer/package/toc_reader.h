#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "installer/package/toc_entry.h"
#include "win32/file.h"

namespace installer {

// Where the table of contents lies, from the program's three resources.
struct PackageLocation {
    uint32_t toc_offset = 0;
    uint32_t data_offset = 0;
    uint32_t file_count = 0;
};

// The first u32 of a named RT_RCDATA resource of `module`; nothing when it is missing or shorter than 4 bytes.
std::optional<uint32_t> ReadResourceValue(HMODULE module, const char* name);

// The three resources of `module` (the program when null); nothing when one is missing or holds 0.
std::optional<PackageLocation> ReadPackageLocation(HMODULE module = nullptr);

struct TableOfContents {
    std::string options;  // the options block; empty when the package brought none
    std::vector<TocEntry> entries;
    // The table cannot be trusted: a record is cut short, N exceeds FILE_COUNT, or a name or product code is too
    // long, unterminated, or (for a name) empty or not a plain file name. Then there are no entries.
    bool damaged = false;
};

// Reads the table of contents of an open package file. A missing options block or an unreadable start of the table
// gives no options and no entries; it is not damage.
TableOfContents ReadToc(const win32::File& package, const PackageLocation& location);

}  // namespace installer
