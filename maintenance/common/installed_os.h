// A product that was installed for Windows 95 or 98 does not work after an upgrade to Windows 2000 or later.
#pragma once

#include <windows.h>

#include <optional>

namespace maintenance {

// The system that the product's setup ran on.
struct InstalledOsVersion {
    DWORD platform_id;
    DWORD major_version;
    DWORD minor_version;
};

enum class OsMismatch { None = 0, InstalledFor95 = 95, InstalledFor98 = 98 };

// The record, when it is complete, names Windows 9x or NT up to 4, and the machine now runs NT 5 or later.
std::optional<InstalledOsVersion> ReadInstalledOsVersion();

OsMismatch CheckOsMismatch();

// On a mismatch, tells the user to reinstall and answers true: the program must then do nothing more.
bool ReportOsMismatch();

}  // namespace maintenance
