// Memory that a user-mode caller named. It is checked against the user address range and touched only inside an
// exception frame, so a bad address costs the request, not the system. IRQL: passive level, on the thread's stack.
#pragma once

#include "kernel_env/runtime/kernel.h"

namespace kenvlay {

// True when [address, address + length) lies below the user probe address and does not wrap.
bool IsUserRange(const void* address, uint32_t length);

// Copies under an exception frame; false when the copy faulted (part of it may have been made).
bool GuardedCopy(void* destination, const void* source, uint32_t length);

// The checked forms for a request that came from user mode; `from_user` false uses the addresses as given.
bool CopyFromCaller(void* destination, const void* source, uint32_t length, bool from_user);
bool CopyToCaller(void* destination, const void* source, uint32_t length, bool from_user);
bool StoreToCaller(uint32_t* destination, uint32_t value, bool from_user);
// Whether a request from user mode may write [address, address + length): it lies in the user range and each byte
// can be read and written back as it was. A kernel-mode caller's non-null address is taken as writable.
bool CallerCanWrite(void* address, uint32_t length, bool from_user);

}  // namespace kenvlay
