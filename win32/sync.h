#pragma once

#include <windows.h>

#include "win32/handle.h"

namespace win32 {

// A lock between threads, which its holder may take again. Take it with `Lock`.
class CriticalSection {
public:
    CriticalSection() { InitializeCriticalSection(&section_); }
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;
    ~CriticalSection() { DeleteCriticalSection(&section_); }

private:
    friend class Lock;
    CRITICAL_SECTION section_;
};

class [[nodiscard]] Lock {
public:
    explicit Lock(CriticalSection& section) : section_(section.section_) { EnterCriticalSection(&section_); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    ~Lock() { LeaveCriticalSection(&section_); }

private:
    CRITICAL_SECTION& section_;
};

enum class EventKind { ManualReset, AutoReset };

// An event that starts out clear. False when Windows could not create it.
class Event {
public:
    explicit Event(EventKind kind, const char* name = nullptr)
        : handle_(CreateEventA(nullptr, kind == EventKind::ManualReset, FALSE, name)) {}

    explicit operator bool() const { return static_cast<bool>(handle_); }
    void Set() const { SetEvent(Get()); }
    void Reset() const { ResetEvent(Get()); }
    bool Wait(DWORD milliseconds = INFINITE) const { return WaitForSingleObject(Get(), milliseconds) == WAIT_OBJECT_0; }
    HANDLE Get() const { return handle_.Get(); }

private:
    Handle handle_;
};

}  // namespace win32
