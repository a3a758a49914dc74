// LANFETCH.DLL: the update service's LAN transport. One session per process copies files from the network folder of
// a host entry. docs/lanfetch.md describes the calling rules.
#pragma once

#include <windows.h>

enum SescState : int {
    SESC_STATE_IDLE = 0,
    SESC_STATE_CONNECTING = 1,
    SESC_STATE_CONNECTED = 2,
    SESC_STATE_READY = 7,
    SESC_STATE_REQUESTED = 8,
    SESC_STATE_PROCESSING = 9,
    SESC_STATE_COPYING = 10,
};

// Posted to the notify window. The comments give wParam and lParam.
enum : UINT {
    WM_SESC_CONNECT = 4025,      // Error code, 0.
    WM_SESC_ERROR = 4026,        // Error code, 0.
    WM_SESC_FILE_START = 4027,   // Request id, file size.
    WM_SESC_PROGRESS = 4028,     // Request id, bytes copied so far.
    WM_SESC_FILE_DONE = 4029,    // 0, request id.
    WM_SESC_FILE_FAILED = 4031,  // Error code, request id (0 from SescWaitForCompletion).
};

enum SescResult : int {
    SESC_OK = 0,
    SESC_NO_MEMORY_FOR_REQUEST = -8,
    SESC_NO_MEMORY_FOR_HOST = -9,
    SESC_WORKER_LOST = -13,
    SESC_WORKER_FAILED = -15,
    SESC_NO_EVENT = -16,
    SESC_CANNOT_CREATE_DESTINATION = -17,
    SESC_DESTINATION_PATH_TOO_LONG = -18,
    SESC_SOURCE_PATH_TOO_LONG = -19,
    SESC_CONNECT_TIMEOUT = -77,
    SESC_CANNOT_OPEN_SOURCE = -79,
    SESC_READ_FAILED = -81,
    SESC_WRITE_FAILED = -83,
    SESC_NO_SUCH_FILE = -85,
    SESC_BAD_SOURCE_FOLDER = -87,
    SESC_NO_CONNECTION = -88,
    SESC_NO_CURRENT_FOLDER = -91,
    SESC_NO_SUCH_DRIVE = -92,
    SESC_FREE_SPACE_UNKNOWN = -93,
    SESC_NOT_ENOUGH_SPACE = -94,
    SESC_CANCELLED = -101,
    SESC_WORKER_EXISTS = -102,
    SESC_NOT_READY = -105,
    SESC_REQUEST_PENDING = -106,
    SESC_NO_DESTINATION_FOLDER = -108,
};

extern "C" {

// Opens the session on the entry `section`, such as "Host0". `notify_window` may be null, and a null or empty
// `host_file` means the default one. Answers a SescResult.
int __cdecl SescConnect(HWND notify_window, const char* section, BOOL synchronous, const char* host_file);

// Copies `name`, relative to the entry's folder, into `destination_folder`, or without one to the current folder.
// Answers a SescResult: the outcome in a synchronous session, otherwise 0 once the request is queued.
int __cdecl SescDownloadFile(const char* name, DWORD request_id, const char* destination_folder);

// Nonzero when there was a session to cancel. It accepts no more work until it is ended and connected again.
int __cdecl SescCancelOperation();

// Always answers 0.
int __cdecl SescEndSession();

// A SescState.
int __cdecl SescGetState();

// Answers a SescResult, which is 0 only when every queued request is done.
int __cdecl SescWaitForCompletion();
}
