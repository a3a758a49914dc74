#include "installer/ui/progress_window.h"

#include <atomic>
#include <memory>

#include "installer/messages/message_table.h"
#include "installer/ui/ui_context.h"
#include "installer/ui/ui_resources.h"
#include "win32/boundary.h"
#include "win32/sync.h"
#include "win32/thread.h"

namespace installer {
namespace {

constexpr char kWindowClass[] = "VelPkgInst";
constexpr DWORD kStartPatience = 10'000;       // ms StartProgressWindow waits for the window
constexpr DWORD kSessionEndPatience = 10'000;  // ms the session end waits for the rounds to finish
constexpr DWORD kPaintTime = 10;               // ms the sender of a status gives the window to paint it
constexpr size_t kTextRoom = 512;

// Only the top byte of a Windows Installer message type names its kind.
constexpr UINT kMessageKindMask = 0xFF000000;
constexpr UINT kTerminate = 0x0D000000;
constexpr UINT kShowDialog = 0x0E000000;

constexpr const char* kMessageKindNames[] = {
    "INSTALLMESSAGE_FATALEXIT",     "INSTALLMESSAGE_ERROR",          "INSTALLMESSAGE_WARNING",
    "INSTALLMESSAGE_USER",          "INSTALLMESSAGE_INFO",           "INSTALLMESSAGE_FILESINUSE",
    "INSTALLMESSAGE_RESOLVESOURCE", "INSTALLMESSAGE_OUTOFDISKSPACE", "INSTALLMESSAGE_ACTIONSTART",
    "INSTALLMESSAGE_ACTIONDATA",    "INSTALLMESSAGE_PROGRESS",       "INSTALLMESSAGE_COMMONDATA",
    "INSTALLMESSAGE_INITIALIZE",    "INSTALLMESSAGE_TERMINATE",      "INSTALLMESSAGE_SHOWDIALOG",
};

// The progress window (dialog 109) as the main thread and the window's own thread share it.
struct ProgressWindow {
    // Set by the window's thread once the dialog exists, cleared when it is destroyed.
    std::atomic<HWND> handle = nullptr;
    // Set when the rounds are over, so that a session end on the window's thread need not cut them off.
    std::atomic<HANDLE> package_done = nullptr;
};

ProgressWindow g_progress;

// The window procedure of the class "VelPkgInst": the dialog manager's own.
LRESULT CALLBACK ProgressWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return DefDlgProcA(window, message, wparam, lparam);
}

void SetItemText(HWND window, int id, const std::string& text) {
    if (const HWND item = GetDlgItem(window, id)) SetWindowTextA(item, text.c_str());
}

void ShowMessageTypeText(HWND window, UINT type, const std::string* text) {
    const UINT kind = (type & kMessageKindMask) >> 24;
    SetItemText(window, IDC_STATUS, kind < std::size(kMessageKindNames) ? kMessageKindNames[kind] : "");
    if (text) SetItemText(window, IDC_DETAIL, *text);
}

void CloseEvent(std::atomic<HANDLE>& event) {
    if (const HANDLE handle = event.exchange(nullptr)) CloseHandle(handle);
}

INT_PTR CALLBACK ProgressDialogProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_INITDIALOG:
            if (!g_progress.package_done) g_progress.package_done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
            return 0;
        case WM_PKG_STATUS:
            SetItemText(window, IDC_STATUS, LoadProgramString(static_cast<UINT>(wparam), kTextRoom));
            SetItemText(window, IDC_DETAIL, lparam ? LoadProgramString(static_cast<UINT>(lparam), kTextRoom) : "");
            return 0;
        case WM_PKG_MSGTYPE: {
            const std::unique_ptr<const std::string> text(reinterpret_cast<const std::string*>(lparam));
            ShowMessageTypeText(window, static_cast<UINT>(wparam), text.get());
            return 0;
        }
        case WM_ENDSESSION:
            if (const HANDLE done = g_progress.package_done.exchange(nullptr)) {
                WaitForSingleObject(done, kSessionEndPatience);
                CloseHandle(done);
            }
            return 0;
        case WM_CLOSE: DestroyWindow(window); return 1;
        case WM_DESTROY:
            CloseEvent(g_progress.package_done);
            g_progress.handle = nullptr;
            PostQuitMessage(0);
            return 1;
        default: return 0;
    }
}

// Moves the window to the middle of the desktop by their client rectangles.
void CentreOnDesktop(HWND window) {
    RECT desktop{}, own{};
    GetClientRect(GetDesktopWindow(), &desktop);
    GetClientRect(window, &own);
    const int x = (desktop.right + desktop.left - own.right) / 2;
    const int y = (desktop.bottom + desktop.top - own.bottom) / 2;
    SetWindowPos(window, nullptr, x < 0 ? 0 : x, y < 0 ? 0 : y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

void ProgressThread(HANDLE started) {
    WNDCLASSA window_class{};
    window_class.style = CS_HREDRAW | CS_VREDRAW;
    window_class.lpfnWndProc = ProgressWindowProc;
    window_class.hInstance = ui::Instance();
    window_class.hIcon = LoadIconA(nullptr, MAKEINTRESOURCEA(32512));      // IDI_APPLICATION
    window_class.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));  // IDC_ARROW
    window_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    window_class.lpszClassName = kWindowClass;
    if (!RegisterClassA(&window_class)) return;

    const HWND window =
        CreateDialogParamA(ui::Instance(), MAKEINTRESOURCEA(IDD_PROGRESS), nullptr, ProgressDialogProc, 0);
    if (!window) return;
    g_progress.handle = window;
    if (ui::Options().UiLevel != kUiNone) {
        CentreOnDesktop(window);
        ShowWindow(window, SW_SHOWNORMAL);
    }
    SetEvent(started);

    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        if (IsDialogMessageA(window, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

}  // namespace

bool StartProgressWindow() {
    const win32::Event started(win32::EventKind::ManualReset);
    if (!started) return false;
    // The thread keeps a handle of its own, so a start that took too long cannot leave it signalling a closed one.
    HANDLE signal = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), started.Get(), GetCurrentProcess(), &signal, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
        return false;
    }
    const auto thread = win32::Thread::Start([signal] {
        const win32::Handle owned(signal);
        ProgressThread(owned.Get());
    });
    if (!thread) {
        CloseHandle(signal);
        return false;
    }
    return started.Wait(kStartPatience);
}

void CloseProgressWindow() {
    if (const HANDLE done = g_progress.package_done.load()) SetEvent(done);
    if (const HWND window = g_progress.handle) PostMessageA(window, WM_CLOSE, 0, 0);
}

HWND ProgressWindowHandle() { return g_progress.handle; }

void SetProgressText(UINT status_id, UINT detail_id) {
    // A message for no window would go to this thread's own queue.
    if (const HWND window = g_progress.handle) PostMessageA(window, WM_PKG_STATUS, status_id, detail_id);
    Sleep(kPaintTime);
}

void PostMessageType(UINT type, const std::string* text) {
    const HWND window = g_progress.handle;
    auto copy = text ? std::make_unique<const std::string>(*text) : nullptr;
    // Once posted, the text belongs to the window.
    if (window && PostMessageA(window, WM_PKG_MSGTYPE, type, reinterpret_cast<LPARAM>(copy.get()))) {
        static_cast<void>(copy.release());
    }
}

void ShowProgressWindow() {
    const HWND window = g_progress.handle;
    if (window && ui::Options().UiLevel != kUiNone) ShowWindow(window, SW_SHOWNORMAL);
}

void HideProgressWindow() {
    if (const HWND window = g_progress.handle) ShowWindow(window, SW_HIDE);
}

int WINAPI ExternalUiHandler(void*, UINT message_type, const char*) {
    return win32::NoThrow(0, [&] {
        switch (message_type & kMessageKindMask) {
            case kTerminate:
                ShowProgressWindow();
                SetProgressText(IDS_CONTINUING, IDS_PREPARING_NEXT_STEP);
                break;
            case kShowDialog: HideProgressWindow(); break;
            default: break;
        }
        return 0;
    });
}

}  // namespace installer
