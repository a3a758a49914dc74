#pragma once

#include <windows.h>

namespace win32 {

OSVERSIONINFOA OsVersion();

// True on every version of the NT platform, false on Windows 95, 98 and ME.
bool IsNtFamily();

}  // namespace win32
