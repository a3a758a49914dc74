#include "win32/os.h"

namespace win32 {

OSVERSIONINFOA OsVersion() {
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    GetVersionExA(&version);
    return version;
}

bool IsNtFamily() { return OsVersion().dwPlatformId == VER_PLATFORM_WIN32_NT; }

}  // namespace win32
