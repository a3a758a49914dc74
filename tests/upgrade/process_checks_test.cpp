#include "upgrade/process_checks.h"
#include "tests/upgrade/staging.h"
#include "win32/handle.h"

namespace {

constexpr char kConsoleMutex[] = "Quarantine Console Mutex";

// The console's resource library and a window with its title.
struct Console {
    explicit Console(bool with_resources = true) {
        test::PutValue(HKEY_LOCAL_MACHINE, test::kInstalledAppsKey, test::OnNt() ? "QRNNT" : "QRN95", folder.Path());
        if (with_resources) test::PutCopy(test::FixturePath("cageres.dll"), folder / "cageres.dll");
    }

    test::TempFolder folder;
    test::ScopedKey apps{HKEY_LOCAL_MACHINE, test::kInstalledAppsKey};
};

}  // namespace

TEST_CASE("a program is found by its file name in any folder and letter case, from the list of the last scan") {
    const test::TempFolder folder;
    upgrade::ProcessChecks checks;
    CHECK(checks.FindProcess("qrnw32.exe", true, true) == 0);
    const test::RunningWindow program(folder / "Old Product\\QRNW32.EXE", "qrn", "Quorin AntiVirus");
    CHECK(checks.FindProcess("qrnw32.exe", false, true) == 0);
    CHECK(checks.FindProcess("qrnw32.exe", true, true) == program.ProcessId());
    CHECK(checks.FindProcess("QrnW32.Exe", false, true) == program.ProcessId());
    CHECK(checks.FindProcess((folder / "old product\\qrnw32.exe"), false, false) == program.ProcessId());
    CHECK(checks.FindProcess("qrnw32.exe", false, false) == 0);
    CHECK(checks.FindProcess("rnw32.exe", false, true) == 0);

    int listed = 0;
    int with_path = 0;
    CHECK(upgrade::ProcessList([&](DWORD, WORD, const std::string& file) {
              ++listed;
              with_path += file.find('\\') != std::string::npos;
              return true;
          }) == 1);
    CHECK(with_path > 0);
    int visited = 0;
    upgrade::ProcessList([&](DWORD, WORD, const std::string&) { return ++visited < 2; });
    CHECK(visited == 2);
    CHECK(listed > 2);
}

TEST_CASE("a window class is found whatever the window's title") {
    const test::TempFolder folder;
    CHECK_FALSE(upgrade::WindowClassExists("FarlookPGC32"));
    const test::RunningWindow program(folder / "PGC32.EXE", "FarlookPGC32", "");
    CHECK(upgrade::WindowClassExists("FarlookPGC32"));
}

TEST_CASE("the quarantine console runs only while its mutex exists and a window begins with its title") {
    const Console console;
    upgrade::ProcessChecks checks;
    const test::RunningWindow window(console.folder / "CAGEVIEW.EXE", "console", "STAND-IN quarantine console - 3");
    CHECK(checks.IsQuarantineConsoleRunning() == nullptr);
    {
        const win32::Handle mutex(CreateMutexA(nullptr, FALSE, kConsoleMutex));
        CHECK(checks.IsQuarantineConsoleRunning() == window.Window());
    }
    // The library holds no handle of its own, so the mutex is gone with the console's.
    const win32::Handle again(CreateMutexA(nullptr, FALSE, kConsoleMutex));
    CHECK(GetLastError() != ERROR_ALREADY_EXISTS);
    CHECK(checks.IsQuarantineConsoleRunning() == window.Window());
    // The title was read from the resource library without running any of its code.
    CHECK_FALSE(win32::Handle(OpenEventA(SYNCHRONIZE, FALSE, "cageres.dll code ran")));
}

TEST_CASE("without the resource library the console has its built-in title, and other windows do not count") {
    const Console console(false);
    const win32::Handle mutex(CreateMutexA(nullptr, FALSE, kConsoleMutex));
    upgrade::ProcessChecks checks;
    const test::RunningWindow other(console.folder / "OTHER.EXE", "other", "Stand-in Quarantine Console");
    CHECK(checks.IsQuarantineConsoleRunning() == nullptr);
    const test::RunningWindow window(console.folder / "CAGEVIEW.EXE", "console", "Quorin AntiVirus Quarantine");
    CHECK(checks.IsQuarantineConsoleRunning() == window.Window());
    CHECK(checks.FindWindowByTitle("") != nullptr);
}
