#include "installer/system/system_info.h"

#include "win32/file.h"
#include "win32/file_version.h"
#include "win32/folder.h"
#include "win32/os.h"
#include "win32/path.h"
#include "win32/product_keys.h"

namespace installer {
namespace {

constexpr DWORD kWindows95Minor = 0;
constexpr DWORD kWindows98Minor = 10;
constexpr DWORD kWindowsMeMinor = 90;

// Keys that an administrator may change. Those of the product may not exist yet.
constexpr const char* kAdministratorKeys[] = {
    "SOFTWARE",
    "SOFTWARE\\Veltrano",
    "SOFTWARE\\Veltrano\\Bundwright",
    win32::kInstalledAppsKey,
    "SYSTEM\\CurrentControlSet\\Services",
};

}  // namespace

SystemInfo::SystemInfo() {
    DetectWindowsVersion(win32::OsVersion());
    administrator = IsAdministrator();
    installerEngine2 = HasInstallerEngine2();
}

SystemInfo::SystemInfo(const OSVERSIONINFOA& version) { DetectWindowsVersion(version); }

void SystemInfo::DetectWindowsVersion(const OSVERSIONINFOA& version) {
    if (version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) {
        windows95 = version.dwMinorVersion == kWindows95Minor;
        windows98 = version.dwMinorVersion == kWindows98Minor;
        windowsMe = version.dwMinorVersion == kWindowsMeMinor;
    } else if (version.dwPlatformId == VER_PLATFORM_WIN32_NT) {
        nt_platform_ = true;
        nt3 = version.dwMajorVersion == 3;
        nt4 = version.dwMajorVersion == 4;
        windows2000 = version.dwMajorVersion == 5 && version.dwMinorVersion == 0;
        windowsXp = version.dwMajorVersion == 5 && version.dwMinorVersion != 0;
        servicePack = ServicePackNumber(version.szCSDVersion);
    }
}

bool SystemInfo::IsAdministrator() {
    for (const char* key : kAdministratorKeys) {
        if (!CanOpenForFullAccess(HKEY_LOCAL_MACHINE, key)) return false;
    }
    return true;
}

bool SystemInfo::HasInstallerEngine2() {
    const std::string path = win32::AppendPathPart(win32::SystemFolder(), "msiexec.exe");
    const auto file = win32::File::Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    if (!file) return false;
    const auto version = GetFileVersion(path);
    return version && version->major >= 2;
}

bool CanOpenForFullAccess(HKEY root, const char* path) {
    HKEY key = nullptr;
    const LONG error = RegOpenKeyExA(root, path, 0, KEY_ALL_ACCESS, &key);
    if (error == ERROR_SUCCESS) RegCloseKey(key);
    // A key that does not exist cannot refuse access.
    return error == ERROR_SUCCESS || error == ERROR_FILE_NOT_FOUND;
}

std::optional<FileVersion> GetFileVersion(const std::string& path) {
    const auto fixed = win32::ReadFixedVersion(path);
    if (!fixed) return std::nullopt;
    return FileVersion{HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS)};
}

int ServicePackNumber(const char* text) {
    const char* digit = text;
    while (*digit && !(*digit >= '0' && *digit <= '9')) digit = CharNextA(digit);
    int number = 0;
    for (; *digit >= '0' && *digit <= '9' && number < 100000; ++digit) number = number * 10 + (*digit - '0');
    return number;
}

bool IsSupportedOs(const SystemInfo& info) {
    return !info.windows95 && !info.nt3 && !(info.nt4 && info.servicePack < 6);
}

}  // namespace installer
