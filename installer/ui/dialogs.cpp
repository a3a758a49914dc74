#include "installer/ui/dialogs.h"

#include "installer/messages/message_table.h"
#include "installer/ui/progress_window.h"
#include "installer/ui/ui_context.h"
#include "installer/ui/ui_resources.h"

namespace installer {
namespace {

constexpr UINT_PTR kCountdownTimer = 7;
constexpr UINT kTick = 1'000;  // ms
constexpr size_t kTextRoom = 1024;

bool g_cancelled = false;
bool g_package_finished = false;
unsigned g_ticks = 0;

bool AtBasicOrNoUi() { return ui::Options().UiLevel == kUiNone || ui::Options().UiLevel == kUiBasic; }

INT_PTR CALLBACK FailureDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG: {
            const HWND owner = GetWindow(dialog, GW_OWNER);
            const BOOL moved = ui::CentreOver(dialog, owner ? owner : GetDesktopWindow(), HWND_TOPMOST);
            const PackageOptions& options = ui::Options();
            // A rollback follows only an install; a removal or a repair has nothing to roll back.
            if (!options.RollbackAllowed || options.Uninstall || options.Repair) {
                EnableWindow(GetDlgItem(dialog, IDC_ROLLBACK), FALSE);
            }
            const UINT text = g_cancelled ? IDS_PRODUCT_CANCELLED : IDS_PRODUCT_FAILED;
            SetDlgItemTextA(dialog, IDC_FAILURE_TEXT, LoadProgramString(text, kTextRoom).c_str());
            return moved;
        }
        case WM_COMMAND:
            // Only the three buttons end the dialog: not the Escape key, nor the close box.
            switch (LOWORD(wparam)) {
                case IDC_PROCEED: EndDialog(dialog, kProceedWithNextProduct); return 1;
                case IDC_CANCEL_PACKAGE: EndDialog(dialog, kCancelPackage); return 1;
                case IDC_ROLLBACK:
                    if (IsWindowEnabled(GetDlgItem(dialog, IDC_ROLLBACK))) EndDialog(dialog, kCancelAndRollback);
                    return 1;
                default: return 0;
            }
        default: return 0;
    }
}

// Without the Cancel Reboot button, Reboot Now moves to the middle of the dialog.
void CentreRebootButton(HWND dialog) {
    const HWND button = GetDlgItem(dialog, IDC_REBOOT_NOW);
    RECT outer{}, own{};
    GetWindowRect(dialog, &outer);
    GetWindowRect(button, &own);
    const int width = own.right - own.left;
    const int height = own.bottom - own.top;
    const int x = ((outer.right - outer.left) - width) / 2;
    const int y = (own.top - outer.top) - height;
    SetWindowPos(button, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

INT_PTR CALLBACK RebootDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
    const PackageOptions& options = ui::Options();
    switch (message) {
        case WM_INITDIALOG:
            ui::CentreOver(dialog, GetDesktopWindow(), HWND_TOP);
            if (options.ShowCancelReboot) {
                ShowWindow(GetDlgItem(dialog, IDCANCEL), SW_SHOW);
            } else {
                CentreRebootButton(dialog);
            }
            if (options.RebootCountdown != 0) {
                SetTimer(dialog, kCountdownTimer, kTick, nullptr);
            } else {
                for (const int id : {IDC_RESTART_IN, IDC_SECONDS_LEFT, IDC_SECONDS}) {
                    ShowWindow(GetDlgItem(dialog, id), SW_HIDE);
                }
            }
            SetDlgItemTextA(
                dialog, IDC_REBOOT_TEXT,
                LoadProgramString(g_package_finished ? IDS_REBOOT_PACKAGE_DONE : IDS_REBOOT_ROUNDS_LEFT, kTextRoom)
                    .c_str());
            g_ticks = 0;
            return 1;
        case WM_TIMER:
            if (wparam != kCountdownTimer) return 0;
            if (g_ticks < options.RebootCountdown) {
                SetDlgItemInt(dialog, IDC_SECONDS_LEFT, options.RebootCountdown - g_ticks, FALSE);
                ++g_ticks;
            } else {
                KillTimer(dialog, kCountdownTimer);
                EndDialog(dialog, IDC_REBOOT_NOW);
            }
            return 1;
        case WM_COMMAND:
            // IDCANCEL also comes from the Escape key and from closing the dialog, so the reboot can be declined
            // even where the package shows no Cancel Reboot button.
            if (LOWORD(wparam) == IDC_REBOOT_NOW || LOWORD(wparam) == IDCANCEL) {
                EndDialog(dialog, LOWORD(wparam));
                return 1;
            }
            return 0;
        default: return 0;
    }
}

}  // namespace

int AskAfterFailure(bool cancelled) {
    if (AtBasicOrNoUi()) return kProceedWithNextProduct;
    g_cancelled = cancelled;
    const INT_PTR answer =
        DialogBoxParamA(ui::Instance(), MAKEINTRESOURCEA(IDD_FAILURE), ProgressWindowHandle(), FailureDialogProc, 0);
    return answer == kCancelPackage || answer == kCancelAndRollback ? static_cast<int>(answer)
                                                                    : kProceedWithNextProduct;
}

bool AskReboot(bool package_finished) {
    if (AtBasicOrNoUi()) return true;
    g_package_finished = package_finished;
    return DialogBoxParamA(ui::Instance(), MAKEINTRESOURCEA(IDD_REBOOT), nullptr, RebootDialogProc, 0) ==
           IDC_REBOOT_NOW;
}

}  // namespace installer
