#include "logon_provider/signinhook.h"

#include "win32/boundary.h"
#include "win32/handle.h"
#include "win32/product_keys.h"
#include "win32/registry.h"
#include "win32/text.h"

namespace {

enum Capability : DWORD { kInterfaceVersion = 1, kNetworkType = 2, kDriverVersion = 3, kStartState = 12 };

constexpr DWORD kInterfaceVersion51 = 0x00050001;
constexpr DWORD kCredentialManager = 0xFFFF0000;
constexpr DWORD kOwnVersion = 1;
constexpr DWORD kStarted = 1;
constexpr DWORD kNotSupported = 0;

bool IsInteractiveStation(const wchar_t* name) {
    return name && win32::NoThrow(false, [&] { return win32::EqualsIgnoreCase(win32::ToAnsi(name), "WINSTA0"); });
}

// The event is missing while the product's components are not running.
bool PulseIfInteractive(const wchar_t* station_name, const char* event_name) {
    if (!IsInteractiveStation(station_name)) return false;
    const win32::Handle event(OpenEventA(EVENT_MODIFY_STATE, FALSE, event_name));
    if (event) PulseEvent(event.Get());
    return static_cast<bool>(event);
}

void DeleteRebootStatus() {
    const auto key = win32::Key::Open(HKEY_LOCAL_MACHINE, win32::kProductKey, KEY_ALL_ACCESS);
    if (key) key->DeleteValue("RebootStatus");
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, void*) {
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(module);
        win32::NoThrow(DeleteRebootStatus);
    }
    return TRUE;
}

BOOL __cdecl QrnStartShellEvent(const LogonNotification* notification) {
    return notification && PulseIfInteractive(notification->window_station, kStartShellEventName);
}

BOOL __cdecl QrnLogoffEvent(const LogonNotification* notification) {
    return notification && PulseIfInteractive(notification->window_station, kLogoffEventName);
}

DWORD WINAPI NPGetCaps(DWORD index) {
    switch (index) {
        case kInterfaceVersion: return kInterfaceVersion51;
        case kNetworkType: return kCredentialManager;
        case kDriverVersion: return kOwnVersion;
        case kStartState: return kStarted;
        default: return kNotSupported;
    }
}

DWORD WINAPI NPLogonNotify(LUID*, const wchar_t*, void*, const wchar_t*, void*, wchar_t* station_name, void*,
                           wchar_t** logon_script) {
    if (logon_script) *logon_script = nullptr;
    PulseIfInteractive(station_name, kStartShellEventName);
    return NO_ERROR;
}

DWORD WINAPI NPPasswordChangeNotify(const wchar_t*, void*, const wchar_t*, void*, wchar_t*, void*, DWORD) {
    return NO_ERROR;
}
