#include <cstdlib>
#include <string>

#include "installer/ui/ui_resources.h"
#include "tests/support/dialogs.h"
#include "tests/support/files.h"
#include "tests/support/programs.h"
#include "tests/support/test.h"
#include "win32/handle.h"

namespace {

constexpr char kTitle[] = "Veltrano Bundwright";

struct Probe {
    explicit Probe(const std::string& arguments)
        : process(test::StartProgram(test::FixturePath("ui_probe.exe"), arguments)) {}

    test::Dialog Window() const { return test::Dialog::WaitFor(kTitle, process.Id()); }

    // The probe's visible window that has this control: the progress window has the same title as the dialogs.
    test::Dialog WindowWith(int control) const {
        struct Search {
            DWORD process;
            int control;
            HWND found;
        } search{process.Id(), control, nullptr};
        const bool appeared = test::WaitUntil([&] {
            EnumWindows(
                [](HWND window, LPARAM context) WINAPI -> BOOL {
                    auto& s = *reinterpret_cast<Search*>(context);
                    DWORD owner = 0;
                    GetWindowThreadProcessId(window, &owner);
                    if (owner == s.process && IsWindowVisible(window) && GetDlgItem(window, s.control))
                        s.found = window;
                    return s.found ? FALSE : TRUE;
                },
                reinterpret_cast<LPARAM>(&search));
            return search.found != nullptr;
        });
        REQUIRE_MESSAGE(appeared, "the dialog did not appear");
        return test::Dialog(search.found);
    }
    bool HasWindow() const { return test::Dialog::Find(kTitle, process.Id()).has_value(); }
    DWORD Exit() const { return test::WaitForExit(process); }

    win32::Process process;
};

// The progress probe goes on to its next step each time the test sets its event.
struct ProgressProbe : Probe {
    explicit ProgressProbe(int ui_level) : Probe("progress " + std::to_string(ui_level)) {
        REQUIRE(test::WaitUntil(
            [&] { return (next = win32::Handle(OpenEventA(EVENT_MODIFY_STATE, FALSE, "ui_probe next"))).Get(); }));
    }

    void Next() const { SetEvent(next.Get()); }

    win32::Handle next;
};

bool Shows(const test::Dialog& window, int id, const std::string& text) {
    return test::WaitUntil([&] { return window.ItemText(id) == text; });
}

}  // namespace

TEST_CASE("the progress window shows its lines, and gives way to a package's dialog until the package run ends") {
    const ProgressProbe probe(2);
    const test::Dialog window = probe.Window();
    CHECK(Shows(window, IDC_STATUS, "Configuring Windows Installer..."));
    CHECK(window.ItemText(IDC_DETAIL) ==
          "The Veltrano Bundwright is configuring the Windows Installer for your system. Please wait.");
    probe.Next();
    CHECK(test::WaitUntil([&] { return !window.IsOpen(); }));
    probe.Next();
    CHECK(test::WaitUntil([&] { return window.IsOpen(); }));
    CHECK(Shows(window, IDC_STATUS, "Continuing installation..."));
    CHECK(window.ItemText(IDC_DETAIL) ==
          "Please wait while the Veltrano Bundwright prepares the next installation step...");
    probe.Next();
    CHECK(Shows(window, IDC_STATUS, "INSTALLMESSAGE_ACTIONSTART"));
    CHECK(window.ItemText(IDC_DETAIL) == "a detail line");
    probe.Next();
    window.WaitUntilClosed();
    CHECK(probe.Exit() == 0);
}

TEST_CASE("without a user interface the progress window is never shown") {
    const ProgressProbe probe(0);
    for (int step = 0; step < 4; ++step) {
        Sleep(200);
        CHECK_FALSE(probe.HasWindow());
        probe.Next();
    }
    CHECK(probe.Exit() == 0);
}

TEST_CASE("the failure dialog ends only by its three buttons") {
    const struct {
        int button;
        DWORD answer;
    } cases[] = {{IDC_PROCEED, 0}, {IDC_CANCEL_PACKAGE, IDOK}, {IDC_ROLLBACK, IDCANCEL}};
    for (const auto& c : cases) {
        CAPTURE(c.button);
        const Probe probe("failure 2 0 1 0");
        const test::Dialog dialog = probe.WindowWith(IDC_FAILURE_TEXT);
        CHECK(dialog.ItemText(IDC_FAILURE_TEXT) ==
              "The installation of the current product has failed. Please indicate what you would like to do now.");
        // Neither the Escape key nor the close box answers.
        PostMessageA(dialog.Get(), WM_COMMAND, IDCANCEL, 0);
        PostMessageA(dialog.Get(), WM_SYSCOMMAND, SC_CLOSE, 0);
        Sleep(300);
        REQUIRE(dialog.IsOpen());
        dialog.Press(c.button);
        CHECK(probe.Exit() == c.answer);
    }
}

TEST_CASE("rollback is offered only where it is allowed and there is an install to roll back") {
    const struct {
        const char* arguments;
        bool offered;
    } cases[] = {{"failure 2 1 1 0", true}, {"failure 2 1 0 0", false}, {"failure 2 1 1 1", false}};
    for (const auto& c : cases) {
        CAPTURE(c.arguments);
        const Probe probe(c.arguments);
        const test::Dialog dialog = probe.WindowWith(IDC_FAILURE_TEXT);
        CHECK(dialog.ItemText(IDC_FAILURE_TEXT) ==
              "The installation of the current product has been cancelled. "
              "Please indicate what you would like to do now.");
        CHECK(static_cast<bool>(IsWindowEnabled(GetDlgItem(dialog.Get(), IDC_ROLLBACK))) == c.offered);
        dialog.Press(IDC_CANCEL_PACKAGE);
        CHECK(probe.Exit() == IDOK);
    }
}

TEST_CASE("below the full user interface the dialogs answer without asking") {
    CHECK(test::RunProgram(test::FixturePath("ui_probe.exe"), "failure 1 0 1 0") == 0);
    CHECK(test::RunProgram(test::FixturePath("ui_probe.exe"), "reboot 0 1 1 0") == 1);
}

TEST_CASE("the reboot dialog counts down and then reboots") {
    const Probe probe("reboot 2 0 0 3");
    const test::Dialog dialog = probe.Window();
    CHECK(dialog.ItemText(IDC_REBOOT_TEXT) ==
          "The system must be rebooted now. Installation will continue when the system restarts.");
    CHECK(dialog.Buttons() == test::Names{"Reboot Now"});
    // Reboot Now stands alone in the middle; the dialog's frame puts it a few pixels off the window's centre.
    RECT outer{}, button{};
    GetWindowRect(dialog.Get(), &outer);
    GetWindowRect(GetDlgItem(dialog.Get(), IDC_REBOOT_NOW), &button);
    CHECK(std::abs((button.left - outer.left) - (outer.right - button.right)) <= 10);
    for (const char* seconds : {"3", "2", "1"}) CHECK(Shows(dialog, IDC_SECONDS_LEFT, seconds));
    CHECK(probe.Exit() == 1);
}

TEST_CASE("the reboot dialog without a countdown waits for its buttons") {
    const struct {
        int button;
        DWORD reboot;
    } cases[] = {{IDC_REBOOT_NOW, 1}, {IDCANCEL, 0}};
    for (const auto& c : cases) {
        const Probe probe("reboot 2 1 1 0");
        const test::Dialog dialog = probe.Window();
        CHECK(dialog.ItemText(IDC_REBOOT_TEXT) ==
              "In order to complete this installation, the system must be rebooted.");
        CHECK(dialog.Buttons() == test::Names{"Reboot Now", "Cancel Reboot"});
        CHECK_FALSE(IsWindowVisible(GetDlgItem(dialog.Get(), IDC_SECONDS_LEFT)));
        dialog.Press(c.button);
        CHECK(probe.Exit() == c.reboot);
    }
}

TEST_CASE("the Escape key and the close command decline the reboot, also without the Cancel Reboot button") {
    const struct {
        std::string arguments;
        std::string how;
    } cases[] = {{"reboot 2 1 0 0", "escape"},
                 {"reboot 2 1 0 0", "close"},
                 {"reboot 2 0 0 5", "escape"},
                 {"reboot 2 1 1 0", "escape"}};
    for (const auto& c : cases) {
        CAPTURE(c.arguments);
        CAPTURE(c.how);
        const Probe probe(c.arguments);
        const test::Dialog dialog = probe.WindowWith(IDC_REBOOT_NOW);
        if (c.how == "escape") {
            PostMessageA(dialog.Get(), WM_KEYDOWN, VK_ESCAPE, 1);
        } else {
            PostMessageA(dialog.Get(), WM_CLOSE, 0, 0);
        }
        CHECK(probe.Exit() == 0);
    }
}
