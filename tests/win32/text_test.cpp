#include "win32/text.h"

#include "tests/support/test.h"
#include "win32/path.h"

TEST_CASE("a path splits at its last backslash") {
    const struct {
        std::string path, folder, parent, name;
    } cases[] = {{"C:\\a\\b.txt", "C:\\a\\", "C:\\a", "b.txt"},
                 {"C:\\a\\", "C:\\a\\", "C:\\a", "C:\\a\\"},
                 {"b", "", "", "b"},
                 {"", "", "", ""}};
    for (const auto& c : cases) {
        CAPTURE(c.path);
        CHECK(win32::FolderPart(c.path) == c.folder);
        CHECK(win32::ParentFolder(c.path) == c.parent);
        CHECK(win32::FileNamePart(c.path) == c.name);
    }
    CHECK(win32::AppendPathPart("C:\\a", "b") == "C:\\a\\b");
    CHECK(win32::AppendPathPart("C:\\", "b") == "C:\\b");
    CHECK(win32::AppendPathPart("", "b") == "b");
}

TEST_CASE("a plain file name cannot lead out of its folder or to a device") {
    for (const std::string name : {"a.msi", "my setup.exe", "..a", "console.dll", "COM0", "null"}) {
        CHECK_MESSAGE(win32::IsPlainFileName(name), name);
    }
    for (const std::string name :
         {"", ".", "..", ".. ", "a\\b", "a/b", "c:a", "a*", "a\"b", "a\n", "nul", "Com1.txt", "AUX .x"}) {
        CHECK_MESSAGE(!win32::IsPlainFileName(name), name);
    }
}

TEST_CASE("text converts, compares and formats at any length") {
    CHECK(win32::ToWide("caf\xE9") == L"caf\u00E9");
    CHECK(win32::ToAnsi(L"caf\u00E9") == "caf\xE9");
    CHECK(win32::EqualsIgnoreCase("caf\xE9", "CAF\xC9"));
    CHECK_FALSE(win32::StartsWithIgnoreCase("ca", "CAF"));
    for (const size_t length : {254, 255, 256, 70000}) {
        const std::string text(length, '%');
        CHECK(win32::Format("%s%d", text.c_str(), 7) == text + "7");
    }
}
