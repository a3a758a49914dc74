#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace installer {

// What the installer needs to know about the system it runs on, gathered once.
class SystemInfo {
public:
    // Detects the Windows version, then whether the user is an administrator and whether the Windows Installer is
    // version 2.0 or later.
    SystemInfo();
    // For tests of the decisions: the given version, without looking at the system.
    explicit SystemInfo(const OSVERSIONINFOA& version);
    virtual ~SystemInfo() = default;

    bool windows95 = false;
    bool windows98 = false;
    bool windowsMe = false;
    bool nt3 = false;
    bool nt4 = false;
    bool windows2000 = false;
    bool windowsXp = false;
    bool administrator = false;
    bool installerEngine2 = false;
    int servicePack = 0;  // on the NT platform

    // Every version of the NT platform, including those newer than this installer knows, is of the NT family: the
    // entries for Windows 9x would not work there.
    bool IsNt() const { return nt_platform_; }
    bool EngineNeeded() const { return !installerEngine2; }

    void DetectWindowsVersion(const OSVERSIONINFOA& version);
    static bool IsAdministrator();
    static bool HasInstallerEngine2();

private:
    bool nt_platform_ = false;
};

// False for a key that exists and refuses full access.
bool CanOpenForFullAccess(HKEY root, const char* path);

struct FileVersion {
    WORD major = 0;
    WORD minor = 0;
};

// The file version from the fixed part of the version resource; nothing when there is none.
std::optional<FileVersion> GetFileVersion(const std::string& path);

// The number that begins at the first digit of a service-pack text, 0 when it has none.
int ServicePackNumber(const char* text);

// False for Windows 95, NT 3 and NT 4.0 before service pack 6.
bool IsSupportedOs(const SystemInfo& info);

}  // namespace installer
