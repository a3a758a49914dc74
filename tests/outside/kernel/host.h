// What the stand-in kernel takes from the system it runs on: threads, locks, memory and ntdll. Plain types
// only, so that the kernel-side files need not see the Windows headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace host {

uint32_t ThreadId();
uint32_t ProcessId();

// The reserved range of the calling thread's own stack.
void CurrentStack(uintptr_t* low, uintptr_t* high);

void* ThreadSlot();
void SetThreadSlot(void* value);

// A lock that is not recursive and needs no setting up.
class Lock {
public:
    void Enter();
    void Leave();

private:
    friend class Condition;
    void* state_ = nullptr;
};

class Hold {
public:
    explicit Hold(Lock& lock) : lock_(lock) { lock_.Enter(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    ~Hold() { lock_.Leave(); }

private:
    Lock& lock_;
};

class Condition {
public:
    // False when the time ran out first. The lock is held again on return.
    bool Wait(Lock& lock, uint32_t milliseconds);
    void WakeAll();

private:
    void* state_ = nullptr;
};

inline constexpr uint32_t kForever = 0xFFFFFFFF;

void Sleep(uint32_t milliseconds);
uint64_t Milliseconds();

// Committed memory at or above `lowest`, or null.
void* ReserveAbove(uintptr_t lowest, size_t size, bool executable);
void Release(void* memory);
// Start of the allocation that holds `address`, or null when nothing is mapped there.
void* AllocationBase(const void* address);
bool IsReadable(const void* address, size_t size);

// A routine of ntdll, or null.
void* NtdllRoutine(const char* name);

void Print(const std::string& text);
[[noreturn]] void Stop(const std::string& text);
void StartThread(void (*routine)(void*), void* context);
[[noreturn]] void RaiseStatus(long status);

std::wstring WindowsFolder();

}  // namespace host
