#include "tests/support/files.h"
#include "tests/support/replaced_import.h"
#include "tests/support/test.h"
#include "win32/file.h"
#include "win32/module.h"

// The NT family only: Windows 9x keeps no access lists, and there a file is replaced as any file is.
namespace {

// What a file's owner gives it after shutting out everyone else.
std::string OwnerAndSystemOnly() { return "D:(A;;FA;;;SY)(A;;FA;;;" + test::UserSid() + ")"; }

}  // namespace

TEST_CASE("a replaced file keeps its access list, and a new file gets what its folder gives") {
    const test::TempFolder folder;
    const std::string path = folder / "hosts.hst", fresh = folder / "fresh.ini";
    REQUIRE(win32::WriteWholeFile(fresh, "new"));
    test::PutFile(path, "old");
    test::PutAccessList(path, OwnerAndSystemOnly());
    REQUIRE(test::AccessList(fresh) != OwnerAndSystemOnly());

    REQUIRE(win32::WriteWholeFile(path, "secret"));
    CHECK(test::FileBytes(path) == "secret");
    CHECK(test::AccessList(path) == OwnerAndSystemOnly());
    CHECK(test::ListTree(folder.Path()) == test::Names{"fresh.ini", "hosts.hst"});
}

TEST_CASE("a file whose access list cannot be carried over is not replaced, unless only its owner cannot be set") {
    const test::TempFolder folder;
    const std::string path = folder / "hosts.hst";
    test::PutFile(path, "old");
    test::PutAccessList(path, OwnerAndSystemOnly());
    const HMODULE self = GetModuleHandleA(nullptr);
    bool replaced = false;

    SUBCASE("the list cannot be read") {
        const test::ReplacedImport read(self, "GetFileSecurityW", GetFileSecurityW,
                                        [](const wchar_t*, SECURITY_INFORMATION, PSECURITY_DESCRIPTOR, DWORD, DWORD*) {
                                            SetLastError(ERROR_ACCESS_DENIED);
                                            return FALSE;
                                        });
        CHECK_FALSE(win32::WriteWholeFile(path, "new"));
        CHECK(GetLastError() == ERROR_ACCESS_DENIED);
    }
    SUBCASE("the list cannot be set") {
        const test::ReplacedImport put(self, "SetKernelObjectSecurity", SetKernelObjectSecurity,
                                       [](HANDLE, SECURITY_INFORMATION, PSECURITY_DESCRIPTOR) {
                                           SetLastError(ERROR_ACCESS_DENIED);
                                           return FALSE;
                                       });
        CHECK_FALSE(win32::WriteWholeFile(path, "new"));
    }
    SUBCASE("only the owner cannot be set, as another owner than oneself takes a privilege") {
        auto* const real = win32::FindExport<decltype(SetKernelObjectSecurity)>(GetModuleHandleA("advapi32"),
                                                                                "SetKernelObjectSecurity");
        const test::ReplacedImport put(self, "SetKernelObjectSecurity", SetKernelObjectSecurity,
                                       [&](HANDLE file, SECURITY_INFORMATION what, PSECURITY_DESCRIPTOR descriptor) {
                                           if (what & OWNER_SECURITY_INFORMATION) {
                                               SetLastError(ERROR_INVALID_OWNER);
                                               return FALSE;
                                           }
                                           return real(file, what, descriptor);
                                       });
        CHECK(win32::WriteWholeFile(path, "new"));
        replaced = true;
    }
    CHECK(test::FileBytes(path) == (replaced ? "new" : "old"));
    CHECK(test::AccessList(path) == OwnerAndSystemOnly());
    CHECK(test::ListTree(folder.Path()) == test::Names{"hosts.hst"});
}
