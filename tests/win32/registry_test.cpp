#include "tests/support/registry.h"

#include "tests/support/test.h"

TEST_CASE("a value is read whole, and only as its own type") {
    const test::ScopedKey key(HKEY_CURRENT_USER, "Software\\Test");
    const std::string long_text(5000, 'x');
    REQUIRE(key.WriteString("long", long_text));
    REQUIRE(key.WriteDword("number", 7));
    REQUIRE(RegSetValueExW(key.Get(), L"unterminated", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"abcd"), 4) == 0);

    CHECK(key.ReadString("long") == long_text);
    CHECK(key.ReadString("unterminated") == "ab");
    CHECK(key.ReadDword("number") == 7u);
    CHECK_FALSE(key.ReadDword("long"));
    CHECK_FALSE(key.ReadString("number"));
    CHECK_FALSE(win32::ReadRegistryString(HKEY_CURRENT_USER, "Software\\Test", "absent"));
    CHECK(GetLastError() == ERROR_FILE_NOT_FOUND);
}

TEST_CASE("a key tree is deleted without its neighbours, and never for an empty path") {
    const test::ScopedKey key(HKEY_CURRENT_USER, "Software\\Test");
    test::PutValue(key.Get(), "gone\\a\\b", "v", 1);
    test::PutValue(key.Get(), "kept", "v", 1);
    CHECK(win32::DeleteKeyTree(key.Get(), "gone"));
    CHECK_FALSE(win32::DeleteKeyTree(key.Get(), ""));
    CHECK(key.SubkeyNames() == test::Names{"kept"});
}
