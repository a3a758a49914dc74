// Shows the installer's windows one at a time, for tests that look at them and press their buttons:
//   ui_probe progress UILEVEL        the progress window with the engine's texts, until the event "ui_probe next" is
//                                    set; then a package dialog hides it and the end of the package run brings it
//                                    back, until the event is set again
//   ui_probe failure UILEVEL CANCELLED ROLLBACK UNINSTALL   the failure dialog; the exit code is its answer
//   ui_probe reboot UILEVEL FINISHED SHOWCANCEL COUNTDOWN   the reboot dialog; exit code 1 to reboot, else 0
// Exit code 100 when the progress window did not start.
#include <windows.h>

#include <cstdlib>
#include <string>

#include "installer/messages/message_table.h"
#include "installer/ui/dialogs.h"
#include "installer/ui/progress_window.h"
#include "installer/ui/ui_resources.h"

namespace {

constexpr UINT kShowDialog = 0x0E000000;
constexpr UINT kTerminate = 0x0D000000;

int Number(char** argv, int argc, int index) { return index < argc ? std::atoi(argv[index]) : 0; }

void WaitForNext(HANDLE next) {
    WaitForSingleObject(next, 120'000);
    ResetEvent(next);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    installer::SetProgramInstance(GetModuleHandleA(nullptr));
    installer::PackageOptions options{};
    options.UiLevel = Number(argv, argc, 2);
    installer::SetUiOptions(&options);
    const std::string command = argv[1];

    if (command == "progress") {
        const HANDLE next = CreateEventA(nullptr, TRUE, FALSE, "ui_probe next");
        if (!installer::StartProgressWindow()) return 100;
        installer::SetProgressText(IDS_CONFIGURING_ENGINE, IDS_CONFIGURING_ENGINE_DETAIL);
        WaitForNext(next);
        installer::ExternalUiHandler(nullptr, kShowDialog, "a dialog");
        WaitForNext(next);
        installer::ExternalUiHandler(nullptr, kTerminate, "");
        WaitForNext(next);
        const std::string text = "a detail line";
        installer::PostMessageType(0x08000000, &text);
        WaitForNext(next);
        installer::CloseProgressWindow();
        return 0;
    }
    if (command == "failure") {
        options.RollbackAllowed = static_cast<uint8_t>(Number(argv, argc, 4));
        options.Uninstall = static_cast<uint8_t>(Number(argv, argc, 5));
        if (!installer::StartProgressWindow()) return 100;
        return installer::AskAfterFailure(Number(argv, argc, 3) != 0);
    }
    if (command == "reboot") {
        options.ShowCancelReboot = static_cast<uint8_t>(Number(argv, argc, 4));
        options.RebootCountdown = Number(argv, argc, 5);
        return installer::AskReboot(Number(argv, argc, 3) != 0) ? 1 : 0;
    }
    return 2;
}
