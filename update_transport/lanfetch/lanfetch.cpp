#include "update_transport/lanfetch/lanfetch.h"

#include "update_transport/lanfetch/session.h"
#include "win32/boundary.h"

namespace {

using transport::CSescSession;

// Not an object with a destructor: that would also run when the process ends.
CSescSession* session = nullptr;

template <typename Call>
int WithSession(int failure, Call call) {
    return session ? win32::NoThrow(failure, [&]() -> int { return call(); }) : failure;
}

std::string_view Text(const char* text) { return text ? text : ""; }

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void* process_is_ending) {
    if (reason == DLL_PROCESS_ATTACH) win32::NoThrow([] { session = new CSescSession; });
    // When the process ends, Windows has already stopped the worker wherever it was, perhaps with a lock held.
    if (reason == DLL_PROCESS_DETACH && session && !process_is_ending) {
        win32::NoThrow([] { session->EndSession(transport::Ending::Unloading); });
        delete std::exchange(session, nullptr);
    }
    return TRUE;
}

int __cdecl SescConnect(HWND notify_window, const char* section, BOOL synchronous, const char* host_file) {
    const auto mode = synchronous ? transport::Mode::Synchronous : transport::Mode::Asynchronous;
    return WithSession(SESC_NO_MEMORY_FOR_HOST,
                       [&] { return session->Connect(notify_window, Text(section), mode, Text(host_file)); });
}

int __cdecl SescDownloadFile(const char* name, DWORD request_id, const char* destination_folder) {
    return WithSession(SESC_NO_MEMORY_FOR_REQUEST,
                       [&] { return session->DownloadFile(Text(name), request_id, Text(destination_folder)); });
}

int __cdecl SescCancelOperation() {
    return WithSession(0, [] { return session->Cancel(); });
}

int __cdecl SescEndSession() {
    if (session) win32::NoThrow([] { session->EndSession(transport::Ending::Ordinary); });
    return 0;
}

int __cdecl SescGetState() {
    return WithSession(SESC_STATE_IDLE, [] { return session->State(); });
}

int __cdecl SescWaitForCompletion() {
    return WithSession(SESC_WORKER_LOST, [] { return session->WaitForCompletion(); });
}
