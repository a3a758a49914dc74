// Signinhook.dll: a logon-notification package and network provider that tells the anti-virus components when the
// interactive shell starts and when the user logs off, by pulsing two events that those components create.
#pragma once

#include <windows.h>

#include <cstddef>

inline constexpr char kStartShellEventName[] = "Quorin AntiVirus Startshell Event";
inline constexpr char kLogoffEventName[] = "Quorin AntiVirus Logoff Event";

// What Winlogon hands to a notification handler.
struct LogonNotification {
    ULONG size;
    ULONG flags;
    const wchar_t* user_name;
    const wchar_t* domain;
    const wchar_t* window_station;
    HANDLE token;
    HDESK desktop;
    void* status_callback;
};
static_assert(sizeof(LogonNotification) == 32 && offsetof(LogonNotification, window_station) == 16);

extern "C" {

// Nonzero when the event was pulsed.
BOOL __cdecl QrnStartShellEvent(const LogonNotification* notification);
BOOL __cdecl QrnLogoffEvent(const LogonNotification* notification);

DWORD WINAPI NPGetCaps(DWORD index);
DWORD WINAPI NPLogonNotify(LUID* logon_id, const wchar_t* info_type, void* info, const wchar_t* previous_info_type,
                           void* previous_info, wchar_t* station_name, void* station, wchar_t** logon_script);
DWORD WINAPI NPPasswordChangeNotify(const wchar_t* info_type, void* info, const wchar_t* previous_info_type,
                                    void* previous_info, wchar_t* station_name, void* station, DWORD change_info);
}
