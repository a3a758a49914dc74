#include "tests/support/files.h"

#include <cstdlib>
#include <new>

#include "tests/support/test.h"
#include "win32/file.h"
#include "win32/folder.h"
#include "win32/os.h"

namespace {

// The allocation of this program that is refused next, counted from 0; none while it is negative.
int refused_allocation = -1;

}  // namespace

void* operator new(size_t size) {
    if (refused_allocation >= 0 && refused_allocation-- == 0) throw std::bad_alloc();
    if (void* const block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, size_t) noexcept { std::free(block); }

TEST_CASE("a file is replaced whole or not at all") {
    const test::TempFolder folder;
    const std::string path = folder / "a.ini";
    REQUIRE(win32::WriteWholeFile(path, "first"));
    REQUIRE(win32::WriteWholeFile(path, "second"));
    {
        const auto in_use = win32::File::OpenForReading(path);
        CHECK_FALSE(win32::WriteWholeFile(path, "third"));
    }
    CHECK_FALSE(win32::MoveReplacing(folder / "missing", path));
    CHECK(test::FileBytes(path) == "second");
    CHECK(test::ListTree(folder.Path()) == test::Names{"a.ini"});
}

TEST_CASE("a replace that runs out of memory at any allocation leaves the old file and nothing beside it") {
    const test::TempFolder folder;
    const std::string path = folder / "a file with a long name.ini";
    test::PutFile(path, "old");
    // On the NT family the draft also takes the file's access list.
    if (win32::IsNtFamily()) test::PutAccessList(path, "D:(A;;FA;;;SY)(A;;FA;;;" + test::UserSid() + ")");
    for (int refused = 0;; ++refused) {
        CAPTURE(refused);
        REQUIRE(refused < 200);
        bool written = false;
        refused_allocation = refused;
        try {
            written = win32::WriteWholeFile(path, "new");
        } catch (const std::bad_alloc&) {
        }
        const bool reached = refused_allocation < 0;
        refused_allocation = -1;
        CHECK(test::ListTree(folder.Path()) == test::Names{"a file with a long name.ini"});
        if (!reached) {
            CHECK(written);
            CHECK(test::FileBytes(path) == "new");
            break;
        }
        CHECK(test::FileBytes(path) == (written ? "new" : "old"));
        if (written) test::PutFile(path, "old");
    }
}

TEST_CASE("removing a tree takes read-only files but nothing behind a link") {
    const test::TempFolder folder;
    test::PutFile(folder / "tree\\a\\b\\locked.txt");
    test::PutFile(folder / "other\\precious.txt");
    SetFileAttributesA((folder / "tree\\a\\b\\locked.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    test::PutFolderLink(folder / "tree\\link", folder / "other");

    win32::RemoveTree(folder / "tree");
    CHECK_FALSE(test::Exists(folder / "tree\\a"));
    CHECK(test::Exists(folder / "other\\precious.txt"));
}

TEST_CASE("a folder chain is created from the top, or the reason is given") {
    const test::TempFolder folder;
    test::PutFile(folder / "file");
    CHECK(win32::CreateFolderChain(folder / "a\\b\\c\\") == ERROR_SUCCESS);
    CHECK(win32::CreateFolderChain(folder / "a\\b") == ERROR_SUCCESS);
    CHECK(win32::IsFolder(folder / "a\\b\\c"));
    CHECK(win32::CreateFolderChain(folder / "file\\below") != ERROR_SUCCESS);
    CHECK(win32::CreateFolderChain("Q:\\a\\b") != ERROR_SUCCESS);
}

TEST_CASE("a share is a folder under C:\\shares") {
    test::PutFile("C:\\shares\\srv\\sh\\a.txt", "shared");
    CHECK(test::FileBytes("\\\\srv\\sh\\a.txt") == "shared");
}
