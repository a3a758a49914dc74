#include "tests/outside/kernel/host.h"

#include <windows.h>

#include <cstdio>

namespace host {

namespace {

// The index is allocated on first use and shared by all threads; the value stored under it is per
// thread.
DWORD Slot() {
    static const DWORD slot = TlsAlloc();
    return slot;
}

struct StartRecord {
    void (*routine)(void*);
    void* context;
};

DWORD WINAPI RunThread(void* parameter) {
    // Copied and freed before the routine runs, so a routine that ends its own thread leaves no
    // record behind.
    const StartRecord record = *static_cast<StartRecord*>(parameter);
    delete static_cast<StartRecord*>(parameter);
    record.routine(record.context);
    return 0;
}

}  // namespace

uint32_t ThreadId() { return GetCurrentThreadId(); }
uint32_t ProcessId() { return GetCurrentProcessId(); }

void CurrentStack(uintptr_t* low, uintptr_t* high) {
    const BYTE* teb;
    asm("movl %%fs:0x18, %0" : "=r"(teb));
    const auto* tib = reinterpret_cast<const NT_TIB*>(teb);
    // The deallocation stack is the low end of the whole reservation; StackLimit only says what is committed.
    *low = *reinterpret_cast<const uintptr_t*>(teb + 0xE0C);
    *high = reinterpret_cast<uintptr_t>(tib->StackBase);
}

void* ThreadSlot() { return TlsGetValue(Slot()); }
void SetThreadSlot(void* value) { TlsSetValue(Slot(), value); }

void Lock::Enter() { AcquireSRWLockExclusive(reinterpret_cast<SRWLOCK*>(&state_)); }
void Lock::Leave() { ReleaseSRWLockExclusive(reinterpret_cast<SRWLOCK*>(&state_)); }

bool Condition::Wait(Lock& lock, uint32_t milliseconds) {
    return SleepConditionVariableSRW(reinterpret_cast<CONDITION_VARIABLE*>(&state_),
                                     reinterpret_cast<SRWLOCK*>(&lock.state_), milliseconds, 0) != FALSE;
}

void Condition::WakeAll() { WakeAllConditionVariable(reinterpret_cast<CONDITION_VARIABLE*>(&state_)); }

void Sleep(uint32_t milliseconds) { ::Sleep(milliseconds); }

uint64_t Milliseconds() {
    LARGE_INTEGER frequency, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    // Multiplying before dividing keeps the milliseconds: 5,000 ticks at 10,000 a second give 500,
    // not 0.
    return static_cast<uint64_t>(now.QuadPart) * 1000 / static_cast<uint64_t>(frequency.QuadPart);
}

void* ReserveAbove(uintptr_t lowest, size_t size, bool executable) {
    const DWORD protection = executable ? PAGE_EXECUTE_READWRITE : PAGE_READWRITE;
    // Tries addresses 16 MB apart. The first comparison ends the loop if the address wraps around.
    for (uintptr_t address = lowest; address >= lowest && address < 0xF0000000; address += 0x1000000) {
        if (void* memory = VirtualAlloc(reinterpret_cast<void*>(address), size, MEM_RESERVE | MEM_COMMIT, protection)) {
            return memory;
        }
    }
    return nullptr;
}

void Release(void* memory) { VirtualFree(memory, 0, MEM_RELEASE); }

void* AllocationBase(const void* address) {
    MEMORY_BASIC_INFORMATION information{};
    if (!VirtualQuery(address, &information, sizeof information) || information.State != MEM_COMMIT) return nullptr;
    return information.AllocationBase;
}

bool IsReadable(const void* address, size_t size) {
    const auto* at = static_cast<const BYTE*>(address);
    const BYTE* end = at + size;
    if (end < at) return false;
    while (at < end || size == 0) {
        MEMORY_BASIC_INFORMATION information{};
        if (!VirtualQuery(at, &information, sizeof information) || information.State != MEM_COMMIT) return false;
        if (information.Protect & (PAGE_NOACCESS | PAGE_GUARD)) return false;
        // A size of 0 asks about the page at the address itself.
        if (size == 0) return true;
        // Jumps to the end of the region, since its pages share one state and protection.
        at = static_cast<const BYTE*>(information.BaseAddress) + information.RegionSize;
    }
    return true;
}

void* NtdllRoutine(const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), name));
}

void Print(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    std::fputs("\n", stdout);
    std::fflush(stdout);
}

void Stop(const std::string& text) {
    Print("stand-in kernel stops: " + text);
    TerminateProcess(GetCurrentProcess(), 0xBC);
    // Keeps the promise not to return, should the call above come back.
    for (;;) ::Sleep(INFINITE);
}

void StartThread(void (*routine)(void*), void* context) {
    const HANDLE thread = CreateThread(nullptr, 0, RunThread, new StartRecord{routine, context}, 0, nullptr);
    if (!thread) Stop("no thread could be started");
    CloseHandle(thread);
}

void RaiseStatus(long status) {
    RaiseException(static_cast<DWORD>(status), 0, 0, nullptr);
    for (;;) ::Sleep(INFINITE);
}

std::wstring WindowsFolder() {
    wchar_t folder[MAX_PATH] = {};
    const UINT length = GetWindowsDirectoryW(folder, MAX_PATH);
    // A length of MAX_PATH or more is the size needed, not a text written, so the result is then
    // empty.
    return std::wstring(folder, length < MAX_PATH ? length : 0);
}

}  // namespace host
