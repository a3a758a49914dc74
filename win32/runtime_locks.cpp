// The compiler's runtime makes a semaphore for each of its own locks with CreateSemaphoreW, which does nothing on
// Windows 98, and never closes the unwinder's: a library would leak a handle each time it is loaded. Here the module
// makes them in the runtime's place, and closes them all when it is unloaded.
#include <windows.h>

#include <atomic>
#include <iterator>

namespace {

// The runtime has three locks.
HANDLE semaphores[8];
std::atomic<size_t> count;

HANDLE WINAPI CreateRuntimeSemaphore(SECURITY_ATTRIBUTES* security, LONG initial, LONG maximum, const wchar_t*) {
    const HANDLE semaphore = CreateSemaphoreA(security, initial, maximum, nullptr);
    if (const size_t index = count++; index < std::size(semaphores)) semaphores[index] = semaphore;
    return semaphore;
}

// Only one thread is left in the module by now, and a lock needs its semaphore only when two meet.
__attribute__((destructor)) void CloseRuntimeSemaphores() {
    for (const HANDLE semaphore : semaphores) {
        if (semaphore) CloseHandle(semaphore);
    }
}

}  // namespace

// Takes the place of the module's import.
decltype(CreateSemaphoreW)* create_semaphore_import asm("__imp__CreateSemaphoreW@16") = CreateRuntimeSemaphore;

// Keeps the runtime from closing one of them a second time.
extern "C" void __wrap___gthr_win32_mutex_destroy(void*) {}
