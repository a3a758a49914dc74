#pragma once

namespace win32 {

// Closes the semaphores that the compiler runtime's locks were given in this module (runtime_locks.cpp). Only for
// the moment that one thread is left in the module and the runtime takes none of its locks again: a library's
// unload (runtime_locks_unload.cpp).
void CloseRuntimeLockSemaphores();

}  // namespace win32
