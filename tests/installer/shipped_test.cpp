// The package side of the shipped Trellex.exe: its resources, and what it does with a package it cannot trust.
#include <cstring>
#include <string>
#include <vector>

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

// One control of a dialog template as the resource compiler wrote it.
struct TemplateControl {
    WORD id = 0;
    DWORD style = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    WORD class_ordinal = 0;  // 0 when the class is named by a text
    std::wstring class_name;
    WORD text_ordinal = 0;  // 0 when the text is a text
};

// Reads a dialog template (DLGTEMPLATE, not the extended form) front to back.
class TemplateReader {
public:
    TemplateReader(const char* bytes, size_t size) : bytes_(bytes), size_(size) {}

    std::vector<TemplateControl> Controls() {
        const auto style = Take<DWORD>();
        Take<DWORD>();  // extended style
        const auto count = Take<WORD>();
        for (int field = 0; field < 4; ++field) Take<short>();
        for (int field = 0; field < 3; ++field) NameOrOrdinal();  // menu, class, caption
        if (style & DS_SETFONT) {
            Take<WORD>();
            NameOrOrdinal();
        }
        std::vector<TemplateControl> controls;
        for (WORD index = 0; index < count; ++index) {
            offset_ = (offset_ + 3) & ~size_t{3};
            TemplateControl control;
            control.style = Take<DWORD>();
            Take<DWORD>();
            control.x = Take<short>();
            control.y = Take<short>();
            control.cx = Take<short>();
            control.cy = Take<short>();
            control.id = Take<WORD>();
            control.class_ordinal = NameOrOrdinal(&control.class_name);
            control.text_ordinal = NameOrOrdinal();
            offset_ += Take<WORD>();  // creation data
            controls.push_back(control);
        }
        return controls;
    }

private:
    template <typename T>
    T Take() {
        REQUIRE(offset_ + sizeof(T) <= size_);
        T value;
        memcpy(&value, bytes_ + offset_, sizeof value);
        offset_ += sizeof value;
        return value;
    }

    // An ordinal (after 0xFFFF), or a NUL-terminated UTF-16 text, which gives 0.
    WORD NameOrOrdinal(std::wstring* text = nullptr) {
        WORD next = Take<WORD>();
        if (next == 0xFFFF) return Take<WORD>();
        for (; next != 0; next = Take<WORD>()) {
            if (text) *text += static_cast<wchar_t>(next);
        }
        return 0;
    }

    const char* bytes_;
    size_t size_;
    size_t offset_ = 0;
};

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

TEST_CASE("the progress window's template places its icon and its two lines where they belong") {
    const std::string program = test::DistPath("Trellex.exe");
    const win32::Library module(LoadLibraryExA(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
    REQUIRE(static_cast<bool>(module));
    const HRSRC resource = FindResourceA(module.Get(), MAKEINTRESOURCEA(IDD_PROGRESS), MAKEINTRESOURCEA(5));
    REQUIRE(resource != nullptr);
    TemplateReader reader(static_cast<const char*>(LockResource(LoadResource(module.Get(), resource))),
                          SizeofResource(module.Get(), resource));
    const std::vector<TemplateControl> controls = reader.Controls();
    // The resource compiler may write the predefined class by its ordinal or by its name.
    constexpr WORD kStatic = 0x0082;
    const struct {
        WORD id;
        short x, y, cx, cy;
    } expected[] = {{IDC_PROGRESS_ICON, 7, 7, 20, 20}, {IDC_STATUS, 36, 14, 240, 8}, {IDC_DETAIL, 36, 31, 240, 40}};
    REQUIRE(controls.size() == std::size(expected));
    for (size_t index = 0; index < controls.size(); ++index) {
        const TemplateControl& control = controls[index];
        const auto& want = expected[index];
        CAPTURE(want.id);
        CHECK(control.id == want.id);
        const bool is_static =
            control.class_ordinal == kStatic || win32::EqualsIgnoreCase(win32::ToAnsi(control.class_name), "Static");
        CHECK(is_static);
        CHECK(control.x == want.x);
        CHECK(control.y == want.y);
        CHECK(control.cx == want.cx);
        CHECK(control.cy == want.cy);
    }
    CHECK((controls[0].style & SS_TYPEMASK) == SS_ICON);
    CHECK(controls[0].text_ordinal == IDI_PACKAGE);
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
