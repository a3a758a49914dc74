// The compiler's runtime makes a semaphore for each of its own locks (the unwinder's, the one around a static's first
// use) with CreateSemaphoreW, which Windows 98 has only as a stub that answers NULL: two threads that meet in such a
// lock would then both go on. Every module that runs on Windows 9x links this, which makes them in the runtime's
// place with CreateSemaphoreA.
#include "win32/runtime_locks.h"

#include <windows.h>

#include <atomic>
#include <iterator>

namespace {

// The runtime has four locks: the unwinder's, the exception allocator's, the thread-local store's and the one around a
// static's first use.
HANDLE semaphores[8];
std::atomic<size_t> count;

HANDLE WINAPI CreateRuntimeSemaphore(SECURITY_ATTRIBUTES* security, LONG initial, LONG maximum, const wchar_t*) {
    const HANDLE semaphore = CreateSemaphoreA(security, initial, maximum, nullptr);
    if (const size_t index = count++; index < std::size(semaphores)) semaphores[index] = semaphore;
    return semaphore;
}

}  // namespace

// Takes the place of the module's import.
decltype(CreateSemaphoreW)* create_semaphore_import asm("__imp__CreateSemaphoreW@16") = CreateRuntimeSemaphore;

void win32::CloseRuntimeLockSemaphores() {
    for (const HANDLE semaphore : semaphores) {
        if (semaphore) CloseHandle(semaphore);
    }
}
