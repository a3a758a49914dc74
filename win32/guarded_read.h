#pragma once

#include <cstddef>

// Memory at an address that a caller handed in and that may not be there: a bad address costs the read, not the
// process.
namespace win32 {

// Copies `length` bytes from `source`; false when some of them could not be read, and `destination` may then hold
// part of them.
bool GuardedRead(void* destination, const void* source, size_t length);

}  // namespace win32
