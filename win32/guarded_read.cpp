#include "win32/guarded_read.h"

#include <windows.h>

namespace win32 {

// Reading through the process's own handle answers false for memory that is not there or not readable, where a
// plain read would fault, and costs nothing that Windows 9x or NT 4.0 lacks.
bool GuardedRead(void* destination, const void* source, size_t length) {
    if (length == 0) return true;
    SIZE_T read = 0;
    return ReadProcessMemory(GetCurrentProcess(), source, destination, length, &read) && read == length;
}

}  // namespace win32
