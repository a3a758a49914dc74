#include "tests/custom_actions/package.h"
#include "tests/support/files.h"
#include "tests/support/image.h"
#include "tests/support/programs.h"
#include "tests/support/test.h"

TEST_CASE("the libraries export their actions under the decorated names and import the installer by ordinal") {
    const struct {
        const char* library;
        test::Names exports;
    } cases[] = {
        {"Actkit.dll",
         {"_InstallVelPkgBinaryFiles@4", "_RemoveVelPkgBinaryFiles@4", "_fnMSICheckDiskSpace@4",
          "_fnMSIFailInstallCheck@4", "_fnMSILoadPropertyFile@4", "_fnMSISavePropertyFile@4", "_fnSetTargetPath@4"}},
        {"Statuskit.dll", {"_fnMSILoadStatusFile@4"}},
    };
    for (const auto& c : cases) {
        CAPTURE(c.library);
        const test::ImageFile image(test::DistPath(c.library));
        CHECK(image.ExportedNames() == c.exports);
        size_t from_installer = 0;
        for (const test::Import& import : image.Imports()) {
            if (import.library != "MSI.DLL") continue;
            ++from_installer;
            CAPTURE(import.function);
            CHECK(import.function.starts_with("#"));
        }
        CHECK(from_installer > 0);
    }
}

TEST_CASE("the check action stops its sequence with 1604 on every call") {
    const test::LoadedLibrary actkit(test::DistPath("Actkit.dll"));
    auto* const check = actkit.Export<UINT WINAPI(MSIHANDLE)>("_fnMSIFailInstallCheck@4");
    CHECK(check(0) == ERROR_INSTALL_SUSPEND);
    CHECK(check(0) == ERROR_INSTALL_SUSPEND);
}
