#include "tests/support/replaced_import.h"
#include "tests/upgrade/oldsweep_library.h"
#include "tests/upgrade/pending_stores.h"
#include "upgrade/forced_removal.h"
#include "upgrade/oldsweep_app.h"
#include "win32/folder.h"
#include "win32/os.h"

namespace {

// The library's state in the test's own process, logging nowhere.
struct App {
    upgrade::COldsweepApp app{GetModuleHandleA(nullptr)};
};

std::string ShortPath(const std::string& path) {
    const std::string short_path = win32::ShortPath(path);
    REQUIRE(!short_path.empty());
    return short_path;
}

// Whether a delete at the next start is arranged for `path`, in the store of the running family.
bool Scheduled(const std::string& path) {
    if (!win32::IsNtFamily()) {
        const std::string text = test::Wininit::Exists() ? test::Wininit::Get() : "";
        return text.find("NUL=" + path + "\r\n") != std::string::npos;
    }
    return test::RenameValue::Get().find(L"\\??\\" + win32::ToWide(path)) != std::wstring::npos;
}

}  // namespace

TEST_CASE_FIXTURE(App, "a folder is removed now when it can be, and else at the next start") {
    const test::TempFolder folder;
    const std::string empty = folder / "empty", full = folder / "full";
    REQUIRE(CreateDirectoryA(empty.c_str(), nullptr));
    test::PutFile(full + "\\in use.dll");

    CHECK(upgrade::ForceRemoveDirectory(app, nullptr) == 0);
    CHECK(upgrade::ForceRemoveDirectory(app, "") == 0);
    CHECK(upgrade::ForceRemoveDirectory(app, (folder / "absent").c_str()) == 0);
    CHECK(upgrade::ForceRemoveDirectory(app, empty.c_str()) == 1);
    CHECK_FALSE(test::Exists(empty));
    CHECK_FALSE(Scheduled(ShortPath(folder.Path())));

    CHECK(upgrade::ForceRemoveDirectory(app, full.c_str()) == 0);
    CHECK(test::Exists(full));
    CHECK(Scheduled(ShortPath(full)));
}

TEST_CASE_FIXTURE(App, "each folder handed over is deleted at the next start; in WININIT.INI only the own line turns") {
    const test::TempFolder folder;
    const std::string first = folder / "first folder", second = folder / "second folder";
    test::PutFile(first + "\\a");
    test::PutFile(second + "\\b");
    const std::string others = "[Other]\r\nKJX=C:\\theirs\r\n[Rename]\r\nKJXA=C:\\theirs too\r\n";
    test::Wininit::Put(others);

    CHECK(upgrade::FileInUseHandler(app, first) == 1);
    CHECK(upgrade::FileInUseHandler(app, second) == 1);
    CHECK(Scheduled(ShortPath(first)));
    CHECK(Scheduled(ShortPath(second)));
    const std::string lines = "NUL=" + ShortPath(first) + "\r\n" + "NUL=" + ShortPath(second) + "\r\n";
    CHECK(test::Wininit::Get() == (win32::IsNtFamily() ? others : others + lines));
}

TEST_CASE_FIXTURE(App, "on Windows 9x a new WININIT.INI gets a rename section with the one line") {
    const test::TempFolder folder;
    test::PutFile(folder / "x\\y");
    test::Wininit::Put("");
    CHECK(upgrade::FileInUseHandler(app, folder / "x") == 1);
    CHECK(Scheduled(ShortPath(folder / "x")));
    if (!win32::IsNtFamily()) CHECK(test::Wininit::Get() == "[Rename]\r\nNUL=" + ShortPath(folder / "x") + "\r\n");
    if (win32::IsNtFamily()) CHECK_FALSE(test::Wininit::Exists());
}

TEST_CASE_FIXTURE(App, "without a short form the NT family takes the long path and Windows 9x arranges nothing") {
    const std::string absent = "C:\\no such folder\\at all";
    test::Wininit::Put("");
    test::RenameValue::Delete();
    if (win32::IsNtFamily()) {
        CHECK(upgrade::FileInUseHandler(app, absent) == 1);
        CHECK(Scheduled(absent));
    } else {
        CHECK(upgrade::FileInUseHandler(app, absent) == 0);
        CHECK_FALSE(test::Wininit::Exists());
    }
}

TEST_CASE_FIXTURE(App, "a removal that Windows refuses to arrange answers 0, and WININIT.INI stays as it was") {
    const test::TempFolder folder;
    test::PutFile(folder / "x\\y");
    const std::string others = "[Rename]\r\nC:\\B=C:\\A\r\n";
    test::Wininit::Put(others);
    test::RenameValue::Delete();
    {
        const HMODULE self = GetModuleHandleA(nullptr);
        const test::ReplacedImport profile(self, "WritePrivateProfileStringA", WritePrivateProfileStringA,
                                           [](const char*, const char*, const char*, const char*) -> BOOL {
                                               SetLastError(ERROR_ACCESS_DENIED);
                                               return FALSE;
                                           });
        const test::ReplacedImport move(self, "MoveFileExA", MoveFileExA, [](const char*, const char*, DWORD) -> BOOL {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        });
        CHECK(upgrade::FileInUseHandler(app, folder / "x") == 0);
    }
    CHECK(test::Wininit::Get() == others);
    CHECK_FALSE(test::RenameValue::Exists());
}
