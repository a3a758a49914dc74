#include <cstring>
#include <string>

#include "tests/support/files.h"
#include "tests/support/mutations.h"
#include "tests/support/test.h"
#include "tests/upgrade/staging.h"
#include "upgrade/detection.h"
#include "upgrade/version_info.h"

TEST_CASE("a damaged version record reads as a version or as none, and never as a part of one") {
    const test::TempFolder folder;
    // Each copy has a name of its own: the system may keep a damaged one open after it has read it.
    unsigned copy = 0;
    test::FeedMutations(test::FileBytes(test::OldLibraryPath()), [&](const std::string& damaged) {
        const std::string path = folder / ("damaged" + std::to_string(copy++) + ".dll");
        test::PutFile(path, damaged);
        upgrade::FileVersionInfo info;
        const int read = info.Read(path);
        CHECK((read == 0 || read == 1));
        if (read == 0) CHECK(upgrade::ReadFileVersion(path) == std::array<DWORD, 4>{});
        DeleteFileA(path.c_str());
    });
}

TEST_CASE("any stored CurrentVersion gives three small numbers and a 0") {
    test::FeedMutations(std::string("\5\0\0", 3), [](const std::string& damaged) {
        const auto values = upgrade::StoredVersionValues(damaged);
        for (int i = 0; i < 3; ++i)
            CHECK((static_cast<LONG>(values[i]) >= -128 && static_cast<LONG>(values[i]) <= 127));
        CHECK(values[3] == 0u);
    });
}

TEST_CASE("a version resource that claims more bytes than any record holds reads as none") {
    std::string bytes = test::FileBytes(test::OldLibraryPath());
    const std::wstring key = L"VS_VERSION_INFO";
    const size_t key_at = bytes.find(std::string(reinterpret_cast<const char*>(key.data()), key.size() * 2));
    REQUIRE(key_at != std::string::npos);
    uint16_t length = 0;
    std::memcpy(&length, bytes.data() + key_at - 6, sizeof length);
    // The resource's data entry: address, size, code page 0 and a reserved 0.
    const std::string entry_tail = std::string(reinterpret_cast<const char*>(&length), 2) + std::string(10, '\0');
    const size_t size_at = bytes.find(entry_tail);
    REQUIRE(size_at != std::string::npos);
    REQUIRE(bytes.find(entry_tail, size_at + 1) == std::string::npos);
    const uint32_t claimed = 0x7FFFFFF0;
    std::memcpy(bytes.data() + size_at, &claimed, sizeof claimed);

    const test::TempFolder folder;
    const std::string path = folder / "claims.dll";
    test::PutFile(path, bytes);
    upgrade::FileVersionInfo info;
    CHECK(info.Read(path) == 0);
    CHECK(upgrade::ReadFileVersion(path) == std::array<DWORD, 4>{});
}
