// The package side of the shipped Trellex.exe: its resources, and what it does with a package it cannot trust.
#include "installer/package/package_format.h"
#include "installer/state/state_store.h"
#include "installer/ui/ui_resources.h"
#include "tests/support/files.h"
#include "tests/support/image.h"
#include "tests/support/package_builder.h"
#include "tests/support/programs.h"
#include "tests/support/registry.h"
#include "tests/support/test.h"
#include "win32/module.h"
#include "win32/text.h"

namespace {

namespace flags = installer::entry_flags;

constexpr uint32_t kInstall = flags::MsiPackage | flags::InInstallRound | flags::ForWindowsNT | flags::ForWindows9x;

std::string Narrow(const std::string& log) {
    if (!log.starts_with("\xFF\xFE")) return log;
    return win32::ToAnsi(std::wstring(reinterpret_cast<const wchar_t*>(log.data() + 2), (log.size() - 2) / 2));
}

}  // namespace

TEST_CASE("the shipped program carries its icon and the three offset resources, zeroed, and binds no installer") {
    const std::string program = test::DistPath("Trellex.exe");
    const win32::Library module(LoadLibraryExA(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
    REQUIRE(static_cast<bool>(module));
    for (const char* name :
         {installer::kTocOffsetResource, installer::kDataOffsetResource, installer::kFileCountResource}) {
        CAPTURE(name);
        const HRSRC resource = FindResourceA(module.Get(), name, MAKEINTRESOURCEA(10));
        REQUIRE(resource != nullptr);
        CHECK(SizeofResource(module.Get(), resource) == installer::kOffsetResourceSize);
        const auto* bytes = static_cast<const char*>(LockResource(LoadResource(module.Get(), resource)));
        CHECK(std::string(bytes, installer::kOffsetResourceSize) == std::string(installer::kOffsetResourceSize, '\0'));
    }
    CHECK(FindResourceA(module.Get(), MAKEINTRESOURCEA(IDI_PACKAGE), MAKEINTRESOURCEA(14)) != nullptr);
    for (const int dialog : {IDD_REBOOT, IDD_FAILURE, IDD_PROGRESS}) {
        CHECK(FindResourceA(module.Get(), MAKEINTRESOURCEA(dialog), MAKEINTRESOURCEA(5)) != nullptr);
    }
    for (const test::Import& import : test::ImageFile(program).Imports()) CHECK(import.library != "MSI.DLL");
}

TEST_CASE("a package with a damaged table of contents extracts and runs nothing, reports it and ends with 1") {
    const test::TempFolder folder;
    const std::string temp = folder / "temp";
    REQUIRE(CreateDirectoryA(temp.c_str(), nullptr));
    REQUIRE(SetEnvironmentVariableA("TEMP", temp.c_str()));
    const std::string package = folder / "setup.exe";
    const std::string log = folder / "setup.log";

    test::PackageBuilder builder;
    builder.options.UiLevel = installer::kUiNone;
    builder.Add(test::PayloadBytes(L"good.msi", kInstall, "not run"));
    const std::string program = test::DistPath("Trellex.exe");
    const auto location = builder.Location(program);
    REQUIRE(location.has_value());
    const std::string head = builder.Toc(location->data_offset).substr(0, 4 + installer::kOptionsSize);
    const std::string good = test::EntryRecord(L"good.msi", kInstall, 7, location->data_offset);
    const struct {
        const char* why;
        std::string records;
        uint32_t file_count;
    } cases[] = {
        {"more entries than FILE_COUNT", test::U32(2) + good + good, 1},
        {"a name that leads out of the folder", test::U32(2) + good + test::EntryRecord(L"..\\x.msi", kInstall, 7, 0),
         2},
        {"a record cut short", test::U32(2) + good + good.substr(0, 9), 2},
    };
    for (const auto& c : cases) {
        const std::string why = c.why;
        CAPTURE(why);
        REQUIRE(test::WritePackage(program, package, {location->toc_offset, location->data_offset, c.file_count},
                                   builder.Files(), head + c.records));
        CHECK(test::RunProgram(package, "/qn \"/l:" + log + "\"") == 1);
        CHECK(test::ListTree(temp).empty());
        CHECK_FALSE(test::KeyExists(HKEY_CURRENT_USER, installer::kStateKey));
        CHECK(Narrow(test::FileBytes(log))
                  .find("An error has occurred that prevents this installation from completing.") != std::string::npos);
    }
}
