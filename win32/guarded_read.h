#pragma once

#include <cstddef>

// Memory at an address that a caller handed in and that may not be there. It is read inside an exception frame of
// its own, so a bad address costs the read, not the process.
namespace win32 {

// Copies `length` bytes from `source`; false when the read faulted, and `destination` may then hold part of them.
bool GuardedRead(void* destination, const void* source, size_t length);

}  // namespace win32
