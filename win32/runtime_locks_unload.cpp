// The runtime never closes the unwinder's semaphore: a library that one process loads and unloads again and again
// would leak a handle at each load. A library links this next to runtime_locks.cpp and closes them all at unload.
// A program needs none of it: its handles go with its process.
#include "win32/runtime_locks.h"

namespace {

// Only one thread is left in the module by now, and a lock needs its semaphore only when two meet.
__attribute__((destructor)) void CloseRuntimeSemaphores() { win32::CloseRuntimeLockSemaphores(); }

}  // namespace

// Keeps the runtime from closing one of them a second time.
extern "C" void __wrap___gthr_win32_mutex_destroy(void*) {}
