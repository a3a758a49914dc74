#include "tests/support/files.h"

#include "tests/support/test.h"
#include "win32/file.h"
#include "win32/folder.h"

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
