// Packages for the tests of the installer, built from a program that carries the offset resources.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>

#include "installer/package/package_file.h"
#include "installer/package/toc_reader.h"
#include "tests/support/files.h"
#include "tests/support/package_builder.h"
#include "tests/support/test.h"
#include "win32/file.h"
#include "win32/module.h"

namespace test {

inline constexpr uint32_t kForBoth = installer::entry_flags::ForWindowsNT | installer::entry_flags::ForWindows9x;

// Bytes that differ from one offset to the next, so that a misplaced chunk shows.
inline std::string Pattern(size_t size, unsigned seed = 1) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 251 + seed * 7) & 0xFF);
    return bytes;
}

// The resources of a package, read as the installer reads its own.
inline std::optional<installer::PackageLocation> LocationOf(const std::string& path) {
    const win32::Library module(LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
    REQUIRE(static_cast<bool>(module));
    return installer::ReadPackageLocation(module.Get());
}

// A package in a folder of its own, with an extraction folder beside it.
struct PackageFolder {
    TempFolder folder;
    std::string path = folder / "setup package.exe";
    std::string extraction = folder / "~VTX0001";
    PackageBuilder builder;

    PackageFolder() { REQUIRE(CreateDirectoryA(extraction.c_str(), nullptr)); }

    PackageFolder& Add(const std::string& name, uint32_t flags, std::string bytes) {
        builder.Add(PayloadBytes(win32::ToWide(name), flags, std::move(bytes)));
        return *this;
    }

    void Write() const { REQUIRE(builder.Write(FixturePath("package_probe.exe"), path)); }

    std::unique_ptr<installer::PackageFile> Open() const {
        return std::make_unique<installer::PackageFile>(path, LocationOf(path), extraction);
    }

    std::unique_ptr<installer::PackageFile> WriteAndOpen() const {
        Write();
        return Open();
    }

    std::string Extracted(const std::string& name) const { return FileBytes(extraction + "\\" + name + "\\" + name); }
};

inline constexpr char kProductCode[] = "{1A2B3C4D-5E6F-7A8B-9C0D-E1F2A3B4C5D6}";

inline std::string OptionsBlock(const installer::PackageOptions& options) {
    return std::string(reinterpret_cast<const char*>(&options), sizeof options);
}

// A table of contents alone in a file, behind a few bytes of padding.
struct TocFile {
    TempFolder folder;
    std::string path = folder / "toc";

    installer::TableOfContents Read(const std::string& toc, uint32_t file_count = 8) const {
        PutFile(path, "padding!" + toc);
        const auto file = win32::File::OpenForReading(path);
        REQUIRE(file.has_value());
        return installer::ReadToc(*file, installer::PackageLocation{8, 8, file_count});
    }
};

// A table of contents of these records behind the default options.
inline std::string Toc(const std::string& records, uint32_t count) {
    return U32(installer::kOptionsSize) + OptionsBlock(DefaultOptions()) + U32(count) + records;
}

// The record of a three-byte Windows Installer package.
inline std::string Record(const std::wstring& name, const std::wstring& code = L"") {
    return EntryRecord(name, installer::entry_flags::MsiPackage | kForBoth, 3, 16, code);
}

}  // namespace test
