#pragma once

#include <windows.h>

#include <msi.h>

#include <cstdint>
#include <string>

namespace actkit {

// kFailure when the drive of the Windows folder has fewer free bytes than "DiskSpaceRequired", or its free space
// cannot be found out; kSuccess when there is enough or nothing to check.
UINT CheckDiskSpace(MSIHANDLE install);

// The number of bytes that the text asks for: leading blanks, a sign and decimal digits, as the C library reads a
// 64-bit number; a negative number stands for its unsigned two's complement, so it asks for more than any disk has.
uint64_t RequiredBytes(const std::wstring& text);

}  // namespace actkit
