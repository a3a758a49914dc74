#include "maintenance/common/installed_os.h"

#include "maintenance/common/mismatch_texts.h"
#include "win32/module.h"
#include "win32/os.h"
#include "win32/product_keys.h"
#include "win32/registry.h"

namespace maintenance {
namespace {

constexpr DWORD kWindows2000Major = 5;
constexpr DWORD kWindows95Minor = 0;

bool RunsWindows2000OrLater() { return win32::IsNtFamily() && win32::OsVersion().dwMajorVersion >= kWindows2000Major; }

}  // namespace

std::optional<InstalledOsVersion> ReadInstalledOsVersion() {
    const auto key = win32::Key::Open(HKEY_LOCAL_MACHINE, win32::kProductKey);
    if (!key) return std::nullopt;
    const auto platform = key->ReadDword("OSVer_PlatformId");
    const auto major = key->ReadDword("OSVer_MajorVer");
    const auto minor = key->ReadDword("OSVer_MinorVer");
    if (!platform || !major || !minor) return std::nullopt;

    const bool older =
        *platform == VER_PLATFORM_WIN32_WINDOWS || (*platform == VER_PLATFORM_WIN32_NT && *major < kWindows2000Major);
    if (!older || !RunsWindows2000OrLater()) return std::nullopt;
    return InstalledOsVersion{*platform, *major, *minor};
}

OsMismatch CheckOsMismatch() {
    const auto installed = ReadInstalledOsVersion();
    if (!installed || installed->platform_id != VER_PLATFORM_WIN32_WINDOWS) return OsMismatch::None;
    return installed->minor_version == kWindows95Minor ? OsMismatch::InstalledFor95 : OsMismatch::InstalledFor98;
}

bool ReportOsMismatch() {
    const OsMismatch mismatch = CheckOsMismatch();
    if (mismatch == OsMismatch::None) return false;
    const HMODULE program = GetModuleHandleA(nullptr);
    const UINT text = mismatch == OsMismatch::InstalledFor95 ? IDS_INSTALLED_FOR_95 : IDS_INSTALLED_FOR_98;
    MessageBoxA(nullptr, win32::LoadText(program, text).c_str(), win32::LoadText(program, IDS_MISMATCH_CAPTION).c_str(),
                MB_OK | MB_ICONERROR);
    return true;
}

}  // namespace maintenance
