#include "tests/custom_actions/package.h"
#include "tests/support/files.h"
#include "tests/support/programs.h"
#include "tests/support/registry.h"
#include "tests/support/replaced_import.h"
#include "tests/support/test.h"

TEST_CASE("the location rule sets INSTALLDIR, expanding the two folder tokens it knows") {
    const std::string long_tail(250, 'x');
    const struct {
        std::string rule, target;
    } cases[] = {
        {"[ProgramFilesFolder]\\Veltrano\\Shared", "C:\\Program Files\\Veltrano\\Shared\\"},
        {"[ProgramFilesFolder]", "C:\\Program Files\\"},
        {"[WindowsVolume]\\Apps", "C:\\Apps\\"},
        // Only a backslash behind the token belongs to it: any other character stays.
        {"[WindowsVolume]Apps", "C:\\Apps\\"},
        {"[ProgramFilesFolder]Apps", "C:\\Program Files\\Apps\\"},
        {"C:\\Apps", "C:\\Apps\\"},
        {"C:\\Apps\\", "C:\\Apps\\"},
        // Without a rule the folder is set again as it is.
        {"", "C:\\Program Files\\Probe\\"},
    };
    const test::PackageCopy copy;
    for (const auto& c : cases) {
        CAPTURE(c.rule);
        test::OpenedPackage package(copy.Path());
        package.SetProperty("InstallLocationRule", c.rule);
        CHECK(package.Run("SetTargetPath") == ERROR_SUCCESS);
        CHECK(package.TargetPath("INSTALLDIR") == c.target);
    }
}

TEST_CASE("a rule that cannot be expanded is used as it stands, and one too long to read not at all") {
    const std::string tail(100, 'y');
    const struct {
        std::string rule;
        std::string target;
    } cases[] = {
        // Expanded, it would not fit a path.
        {"[ProgramFilesFolder]\\" + tail, "[ProgramFilesFolder]\\" + tail + "\\"},
        {"[TempFolder]\\x", "[TempFolder]\\x\\"},
        {std::string(300, 'z'), "C:\\Program Files\\Probe\\"},
        // With the backslash that a folder is given it would not fit a path.
        {"C:\\" + std::string(256, 'z'), "C:\\Program Files\\Probe\\"},
    };
    const test::PackageCopy copy;
    for (const auto& c : cases) {
        CAPTURE(c.rule);
        test::OpenedPackage package(copy.Path());
        package.SetProperty("ProgramFilesFolder", "C:\\" + std::string(200, 'p'));
        package.SetProperty("InstallLocationRule", c.rule);
        CHECK(package.Run("SetTargetPath") == ERROR_SUCCESS);
        CHECK(package.TargetPath("INSTALLDIR") == c.target);
    }
}

TEST_CASE("a target path that the installer refuses is logged, and the installation goes on") {
    const test::PackageCopy copy;
    test::InstallerLog log;
    const test::OpenedPackage package(copy.Path(), INSTALLUILEVEL_NONE, test::OpenedPackage::kUncosted);
    package.SetProperty("InstallLocationRule", "C:\\Apps");
    CHECK(package.Run("SetTargetPath") == ERROR_SUCCESS);
    CHECK(log.Has("Failed to set target path to \"C:\\Apps\\\" (Error "));
}

TEST_CASE("the disk-space check passes unless the drive has fewer free bytes than the package asks for") {
    const struct {
        const char* required;
        UINT status;
    } cases[] = {
        {"0", ERROR_SUCCESS},
        {"", ERROR_SUCCESS},
        {"none", ERROR_SUCCESS},
        {"  4096 bytes", ERROR_SUCCESS},
        // A negative number is read as a very large unsigned one.
        {"-1", ERROR_INSTALL_FAILURE},
        {"18446744073709551615", ERROR_INSTALL_FAILURE},
    };
    const test::PackageCopy copy;
    for (const auto& c : cases) {
        CAPTURE(c.required);
        test::OpenedPackage package(copy.Path());
        package.SetProperty("DiskSpaceRequired", c.required);
        CHECK(package.Run("CheckDiskSpace") == c.status);
    }
}

TEST_CASE("the free bytes that the caller may use must reach the required bytes, and may equal them") {
    // A drive shared with other programs never holds still, so the library is told what it holds.
    constexpr ULONGLONG kFree = 5'000'000'000;
    const test::LoadedLibrary actkit(test::DistPath("Actkit.dll"));
    auto* const check = actkit.Export<UINT WINAPI(MSIHANDLE)>("_fnMSICheckDiskSpace@4");
    const test::ReplacedImport drive(actkit.Get(), "GetDiskFreeSpaceExW", GetDiskFreeSpaceExW,
                                     [](auto, ULARGE_INTEGER* to_caller, ULARGE_INTEGER* total, ULARGE_INTEGER* free) {
                                         to_caller->QuadPart = kFree;
                                         if (total) total->QuadPart = 4 * kFree;
                                         if (free) free->QuadPart = 2 * kFree;
                                         return TRUE;
                                     });
    const struct {
        const char* required;
        UINT status;
    } cases[] = {{"4999999999", ERROR_SUCCESS}, {"5000000000", ERROR_SUCCESS}, {"5000000001", ERROR_INSTALL_FAILURE}};
    const test::PackageCopy copy;
    const test::OpenedPackage package(copy.Path());
    for (const auto& c : cases) {
        CAPTURE(c.required);
        package.SetProperty("DiskSpaceRequired", c.required);
        CHECK(check(package.Handle()) == c.status);
    }
}

TEST_CASE("without the name of the Windows folder the free space is unknown and the check fails") {
    const test::LoadedLibrary actkit(test::DistPath("Actkit.dll"));
    auto* const check = actkit.Export<UINT WINAPI(MSIHANDLE)>("_fnMSICheckDiskSpace@4");
    wchar_t windows[MAX_PATH] = L"";
    REQUIRE(GetEnvironmentVariableW(L"windir", windows, MAX_PATH) > 0);
    const std::wstring too_long = L"C:\\" + std::wstring(MAX_PATH, L'w');
    // Without an install handle nothing is required, so only the free space decides.
    CHECK(check(0) == ERROR_SUCCESS);
    for (const wchar_t* value : {static_cast<const wchar_t*>(nullptr), too_long.c_str()}) {
        REQUIRE(SetEnvironmentVariableW(L"windir", value));
        CHECK(check(0) == ERROR_INSTALL_FAILURE);
    }
    REQUIRE(SetEnvironmentVariableW(L"windir", windows));
}

TEST_CASE("a package that asks for more space than there is does not install") {
    const test::PackageCopy copy;
    copy.Edit({"INSERT INTO `Property` (`Property`, `Value`) VALUES ('DiskSpaceRequired', '-1')"});
    const test::ScopedKey written(HKEY_LOCAL_MACHINE, "Software\\Veltrano\\Probe");
    CHECK(test::Install(copy.Path()) == ERROR_INSTALL_FAILURE);
    CHECK_FALSE(test::Exists("C:\\Program Files\\Probe"));
    CHECK(win32::ReadRegistryString(HKEY_LOCAL_MACHINE, "Software\\Veltrano\\Probe", "INSTALLDIR") == std::nullopt);
}

TEST_CASE("the location rule that the option file carries moves the product") {
    const test::PackageCopy copy;
    test::PutFile(copy.InExtractionFolder("sp_inopt.ini"),
                  "[ALLPRODUCTS]\r\nUSERNAME=Ann\r\n[Probe]\r\nInstallLocationRule=[WindowsVolume]\\Probe\r\n");
    const test::ScopedKey written(HKEY_LOCAL_MACHINE, "Software\\Veltrano\\Probe");
    REQUIRE(test::Install(copy.Path()) == ERROR_SUCCESS);
    CHECK(win32::ReadRegistryString(HKEY_LOCAL_MACHINE, "Software\\Veltrano\\Probe", "INSTALLDIR") == "C:\\Probe\\");
    CHECK(test::Uninstall(copy.Path()) == ERROR_SUCCESS);
}
