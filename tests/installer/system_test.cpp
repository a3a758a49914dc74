#include <cstring>

#include "installer/system/system_info.h"
#include "tests/support/files.h"
#include "tests/support/registry.h"
#include "tests/support/test.h"
#include "win32/folder.h"
#include "win32/os.h"
#include "win32/path.h"

namespace {

OSVERSIONINFOA Version(DWORD platform, DWORD major, DWORD minor, const char* service_pack = "") {
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    version.dwPlatformId = platform;
    version.dwMajorVersion = major;
    version.dwMinorVersion = minor;
    std::strcpy(version.szCSDVersion, service_pack);
    return version;
}

}  // namespace

TEST_CASE("each Windows version belongs to its family and is supported or refused") {
    constexpr DWORD k9x = VER_PLATFORM_WIN32_WINDOWS;
    constexpr DWORD kNt = VER_PLATFORM_WIN32_NT;
    const struct {
        const char* name;
        OSVERSIONINFOA version;
        bool nt;
        bool supported;
        int service_pack;
    } cases[] = {
        {"Windows 95", Version(k9x, 4, 0), false, false, 0},
        {"Windows 98", Version(k9x, 4, 10, " A "), false, true, 0},
        {"Windows ME", Version(k9x, 4, 90), false, true, 0},
        {"NT 3.51", Version(kNt, 3, 51, "Service Pack 5"), true, false, 5},
        {"NT 4.0 SP5", Version(kNt, 4, 0, "Service Pack 5"), true, false, 5},
        {"NT 4.0 SP6a", Version(kNt, 4, 0, "Service Pack 6a"), true, true, 6},
        {"NT 4.0 without a service pack", Version(kNt, 4, 0), true, false, 0},
        {"Windows 2000", Version(kNt, 5, 0, "Service Pack 4"), true, true, 4},
        {"Windows XP", Version(kNt, 5, 1, "Service Pack 12"), true, true, 12},
        {"Vista", Version(kNt, 6, 0, "Service Pack 2"), true, true, 2},
        {"Windows 10", Version(kNt, 10, 0), true, true, 0},
    };
    for (const auto& c : cases) {
        const std::string name = c.name;
        CAPTURE(name);
        const installer::SystemInfo info(c.version);
        CHECK(info.IsNt() == c.nt);
        CHECK(info.servicePack == c.service_pack);
        CHECK(installer::IsSupportedOs(info) == c.supported);
    }
    const installer::SystemInfo me(Version(k9x, 4, 90));
    CHECK((me.windowsMe && !me.windows98 && !me.windows95));
    const installer::SystemInfo xp(Version(kNt, 5, 2));
    CHECK((xp.windowsXp && !xp.windows2000 && !xp.nt4));
    // Newer versions have no flag of their own, but they are still of the NT family.
    const installer::SystemInfo vista(Version(kNt, 6, 0));
    CHECK_FALSE((vista.nt3 || vista.nt4 || vista.windows2000 || vista.windowsXp));
}

TEST_CASE("the running system is detected") {
    const installer::SystemInfo info;
    CHECK(info.IsNt() == win32::IsNtFamily());
    CHECK((info.IsNt() ? info.windowsXp : info.windows98));
    CHECK(installer::IsSupportedOs(info));
    CHECK(info.administrator);
}

TEST_CASE("a key that does not exist cannot refuse an administrator") {
    CHECK(installer::CanOpenForFullAccess(HKEY_LOCAL_MACHINE, "SOFTWARE\\Veltrano\\No Such Key"));
    const test::ScopedKey product(HKEY_LOCAL_MACHINE, "SOFTWARE\\Veltrano\\Bundwright");
    CHECK(installer::CanOpenForFullAccess(HKEY_LOCAL_MACHINE, "SOFTWARE\\Veltrano\\Bundwright"));
    CHECK(installer::SystemInfo::IsAdministrator());
}

TEST_CASE("the installer engine is version 2.0 or later only with a version resource that says so") {
    const std::string msiexec = win32::AppendPathPart(win32::SystemFolder(), "msiexec.exe");
    const auto version = installer::GetFileVersion(msiexec);
    REQUIRE(version.has_value());
    CHECK(installer::SystemInfo::HasInstallerEngine2() == (version->major >= 2));

    const test::TempFolder folder;
    test::PutFile(folder / "plain.exe", "no version here");
    CHECK_FALSE(installer::GetFileVersion(folder / "plain.exe").has_value());
    CHECK_FALSE(installer::GetFileVersion(folder / "missing.exe").has_value());
}
