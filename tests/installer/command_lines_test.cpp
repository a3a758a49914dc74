#include <string_view>

#include "installer/launcher/command_lines.h"
#include "installer/launcher/product_installer.h"
#include "tests/support/files.h"
#include "tests/support/test.h"
#include "win32/path.h"
#include "win32/registry.h"

namespace {

using installer::EntryOutcome;
using installer::PackageRun;

constexpr char kPackage[] = "C:\\T\\~VTX0001\\a.msi\\a.msi";
constexpr char kProgram[] = "C:\\Pkg\\Trellex.exe";

std::string Line(const PackageRun& run) { return installer::PropertyLine(run, kPackage, kProgram); }

}  // namespace

TEST_CASE("the property line tells each package its round and mode") {
    const std::string current = R"(CURRENTMSIPATH="C:\T\~VTX0001\a.msi\" CURRENTMSIFILE="a.msi")";
    const std::string own = R"( TRELLEX_PATH="C:\Pkg\")";
    const struct {
        std::string_view what;
        PackageRun run;
        std::string line;
    } cases[] = {
        {"setup on NT", {0, false, false, false, true}, "ALLUSERS=2"},
        {"setup on 9x", {0, false, false, false, false}, ""},
        {"uninstall", {2, true, true, false, true}, current + " REMOVE=ALL TRELLEX=-1  REBOOT=ReallySupress"},
        {"rollback", {3, true, false, false, true}, current + own + " REMOVE=ALL TRELLEX=3  REBOOT=ReallySupress"},
        {"repair",
         {2, true, false, true, true},
         current + own + " TRELLEX=2 REINSTALL=ALL REINSTALLMODE=ve  REBOOT=ReallySupress"},
        {"interaction off", {2, true, false, false, true}, current + own + " TRELLEX=2  REBOOT=ReallySupress"},
        {"interaction round", {1, false, false, false, true}, current + own + " TRELLEX=1  REBOOT=ReallySupress"},
        {"install after interaction",
         {2, false, false, false, false},
         current + own + " TRELLEX=1 SECONDINSTALL=1  REBOOT=ReallySupress"},
    };
    for (const auto& c : cases) {
        CAPTURE(c.what);
        CHECK(Line(c.run) == c.line);
    }
}

TEST_CASE("the internal UI level follows the round, the mode and the package's UI level") {
    const INSTALLUILEVEL basic =
        static_cast<INSTALLUILEVEL>(INSTALLUILEVEL_BASIC | INSTALLUILEVEL_HIDECANCEL | INSTALLUILEVEL_PROGRESSONLY);
    const struct {
        PackageRun run;
        uint32_t ui_level;
        INSTALLUILEVEL level;
    } cases[] = {
        {{0, false, false, false, true}, 2, INSTALLUILEVEL_NONE},
        {{2, false, false, false, true}, 0, INSTALLUILEVEL_NONE},
        {{2, false, false, false, true}, 1, basic},
        {{2, true, true, false, true}, 2, basic},
        {{2, true, false, true, true}, 2, basic},
        {{3, true, false, false, true}, 2, basic},
        {{2, false, false, false, true}, 2, INSTALLUILEVEL_FULL},
        {{1, false, false, false, true}, 2, INSTALLUILEVEL_FULL},
    };
    for (const auto& c : cases) {
        CAPTURE(c.run.round);
        CAPTURE(c.ui_level);
        CHECK(installer::InternalUiLevel(c.run, c.ui_level) == c.level);
    }
}

TEST_CASE("reboot flags adjust a package's result before it becomes the outcome") {
    const struct {
        UINT result;
        uint32_t round;
        bool force;
        bool own;
        UINT adjusted;
        EntryOutcome outcome;
    } cases[] = {
        {0, 2, true, false, 3010, EntryOutcome::RebootRequired},
        {0, 1, true, false, 0, EntryOutcome::Success},
        {0, 2, true, true, 0, EntryOutcome::Success},
        {3010, 2, false, true, 0, EntryOutcome::Success},
        {3010, 2, false, false, 3010, EntryOutcome::RebootRequired},
        {1641, 2, false, false, 1641, EntryOutcome::RebootInitiated},
        {1602, 2, true, true, 1602, EntryOutcome::Cancelled},
        {1603, 2, true, false, 1603, EntryOutcome::Failed},
    };
    for (const auto& c : cases) {
        CAPTURE(c.result);
        CAPTURE(c.force);
        CAPTURE(c.own);
        const UINT adjusted = installer::AdjustPackageResult(c.result, c.round, c.force, c.own);
        CHECK(adjusted == c.adjusted);
        CHECK(installer::JudgePackageResult(adjusted).outcome == c.outcome);
    }
}

TEST_CASE("a program's path is quoted and followed by the arguments its settings call for") {
    const struct {
        bool engine;
        uint32_t policy;
        uint32_t ui_level;
        std::string command_line;
    } cases[] = {
        {false, 1, 2, R"("C:\a b\p.exe")"},          {false, 0, 0, R"("C:\a b\p.exe"  /noreboot /silent)"},
        {false, 1, 1, R"("C:\a b\p.exe"  /silent)"}, {false, 2, 2, R"("C:\a b\p.exe"  /noreboot)"},
        {true, 0, 0, R"("C:\a b\p.exe" /q /r:n)"},
    };
    for (const auto& c : cases) {
        CAPTURE(c.command_line);
        CHECK(installer::ProgramCommandLine(
                  "C:\\a b\\p.exe", installer::ProgramArguments(c.engine, c.policy, c.ui_level)) == c.command_line);
    }
}

TEST_CASE("a program's exit code becomes its outcome and its record, and the engine's 3010 asks for a reboot") {
    const struct {
        std::optional<DWORD> exit_code;
        bool engine;
        bool nt;
        EntryOutcome outcome;
        bool engine_asked;
        int32_t recorded;
    } cases[] = {
        {0, false, true, EntryOutcome::Success, false, 0},
        {1, false, true, EntryOutcome::Failed, false, 1},
        {3010, false, true, EntryOutcome::Failed, false, 3010},
        {3010, true, true, EntryOutcome::Success, true, 3010},
        {3010, true, false, EntryOutcome::RebootNow, true, 3010},
        {0xC0000005, false, false, EntryOutcome::Failed, false, static_cast<int32_t>(0xC0000005)},
        // Not started, or the wait for it failed.
        {std::nullopt, false, true, EntryOutcome::Failed, false, -1},
        {std::nullopt, true, false, EntryOutcome::Failed, false, -1},
    };
    for (const auto& c : cases) {
        CAPTURE(c.exit_code);
        CAPTURE(c.engine);
        CAPTURE(c.nt);
        const auto verdict = installer::JudgeProgramExit(c.exit_code, c.engine, c.nt);
        CHECK(verdict.outcome == c.outcome);
        CHECK(verdict.engine_asked_reboot == c.engine_asked);
        CHECK(verdict.recorded_result == c.recorded);
    }
}

TEST_CASE("paths are passed long only where the file system makes no short names") {
    constexpr char kFileSystemKey[] = "SYSTEM\\CurrentControlSet\\Control\\FileSystem";
    constexpr char kValue[] = "NTFSDisable8dot3NameCreation";
    const auto key = win32::Key::Create(HKEY_LOCAL_MACHINE, kFileSystemKey, KEY_ALL_ACCESS);
    REQUIRE(key);
    // Only four bytes that hold 1 count, whatever the value's type.
    const struct {
        DWORD type;
        std::string bytes;
        bool disabled;
    } cases[] = {
        {REG_DWORD, std::string("\x01\0\0\0", 4), true},  {REG_DWORD, std::string("\0\0\0\0", 4), false},
        {REG_DWORD, std::string("\x02\0\0\0", 4), false}, {REG_BINARY, std::string("\x01\0\0\0", 4), true},
        {REG_BINARY, std::string("\x01\0", 2), false},
    };
    for (const auto& c : cases) {
        CAPTURE(c.type);
        CAPTURE(c.bytes.size());
        REQUIRE(key->Write(kValue, c.type, c.bytes));
        CHECK(installer::ShortNamesDisabled() == c.disabled);
    }
    REQUIRE(key->DeleteValue(kValue));
    CHECK_FALSE(installer::ShortNamesDisabled());

    const test::TempFolder folder;
    const std::string path = folder / "a long name.msi";
    test::PutFile(path);
    CHECK(installer::ShortFormUnlessDisabled(path, true) == path);
    const std::string short_path = installer::ShortFormUnlessDisabled(path, false);
    CHECK(short_path.find(' ') == std::string::npos);
    CHECK(win32::FileNamePart(short_path).size() <= 12);
    // A path that has no short form stays as it is.
    CHECK(installer::ShortFormUnlessDisabled(folder / "missing.msi", false) == folder / "missing.msi");
}
