#pragma once

#include <windows.h>

#include <functional>
#include <optional>

#include "win32/handle.h"

namespace win32 {

// Owns a thread's handle. Dropping it does not wait: whatever the work uses must outlive the thread.
class Thread {
public:
    // An exception that leaves `work` ends the thread and nothing else.
    static std::optional<Thread> Start(std::function<void()> work);

    // True when the thread has ended.
    bool Wait(DWORD milliseconds = INFINITE) const { return WaitForSingleObject(Get(), milliseconds) == WAIT_OBJECT_0; }
    HANDLE Get() const { return handle_.Get(); }
    DWORD Id() const { return id_; }

private:
    Thread(Handle handle, DWORD id) : handle_(std::move(handle)), id_(id) {}

    Handle handle_;
    DWORD id_;
};

}  // namespace win32
