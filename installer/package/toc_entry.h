#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "installer/package/package_format.h"

namespace installer {

// One payload file of a package, as its table of contents describes it. Copied by value.
class TocEntry {
public:
    uint32_t flags = 0;  // the file's flags; the run-time bits are kept by the PackageFile
    uint32_t offset = 0;
    uint32_t size = 0;

    bool Has(uint32_t flag) const { return (flags & flag) != 0; }

    // An empty text sets none. The ANSI forms are in the ANSI code page, empty when there is no text.
    void SetName(std::wstring_view name);
    void SetProductCode(std::wstring_view code);

    const std::wstring& Name() const { return name_; }
    const std::string& NameA() const { return name_ansi_; }
    const std::wstring& ProductCode() const { return product_code_; }
    const std::string& ProductCodeA() const { return product_code_ansi_; }
    bool HasProductCode() const { return !product_code_.empty(); }

private:
    std::wstring name_;
    std::string name_ansi_;
    std::wstring product_code_;
    std::string product_code_ansi_;
};

// Whether the entry is for the running Windows family.
inline bool IsForPlatform(const TocEntry& entry, bool is_nt) {
    return entry.Has(is_nt ? entry_flags::ForWindowsNT : entry_flags::ForWindows9x);
}

// Whether the extraction copies the entry: it is for this platform, and it is not the installer engine unless
// that is needed. Rounds play no part.
inline bool IsSelected(const TocEntry& entry, bool is_nt, bool engine_needed) {
    return IsForPlatform(entry, is_nt) && (engine_needed || !entry.Has(entry_flags::InstallerEngine));
}

}  // namespace installer
