#include <array>
#include <cstring>
#include <string>

#include "tests/support/files.h"
#include "tests/support/mutations.h"
#include "tests/support/test.h"
#include "tests/upgrade/staging.h"
#include "upgrade/detection.h"
#include "upgrade/version_info.h"

namespace {

DWORD DwordAt(const std::string& bytes, size_t at) {
    DWORD value = 0;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

// Where the library's version record starts: its length, the length of its fixed part and its type, then its key.
size_t RecordAt(const std::string& bytes) {
    const std::string key("V\0S\0_\0V\0E\0R\0S\0I\0O\0N\0_\0I\0N\0F\0O\0", 30);
    const size_t key_at = bytes.find(key);
    REQUIRE(key_at != std::string::npos);
    return key_at - 3 * sizeof(WORD);
}

// Where the resource's data entry is: address, size, code page 0 and a reserved 0.
size_t DataEntryAt(const std::string& bytes) {
    const std::string size(bytes, RecordAt(bytes), sizeof(WORD));
    const std::string entry_tail = size + std::string(10, '\0');
    const size_t size_at = bytes.find(entry_tail);
    REQUIRE(size_at != std::string::npos);
    REQUIRE(bytes.find(entry_tail, size_at + 1) == std::string::npos);
    return size_at - sizeof(DWORD);
}

// Reads damaged copies of a good program or library. Each copy has a name of its own: the system may keep a damaged
// one open after it has read it.
void ReadDamagedCopies(const std::string& good) {
    const test::TempFolder folder;
    unsigned copy = 0;
    test::FeedMutations(good, [&](const std::string& damaged) {
        const std::string path = folder / ("damaged" + std::to_string(copy++) + ".dll");
        test::PutFile(path, damaged);
        upgrade::FileVersionInfo info;
        const int read = info.Read(path);
        CHECK((read == 0 || read == 1));
        if (read == 0) CHECK(upgrade::ReadFileVersion(path) == std::array<DWORD, 4>{});
        DeleteFileA(path.c_str());
    });
}

}  // namespace

TEST_CASE("a damaged version record reads as a version or as none, and never as a part of one") {
    ReadDamagedCopies(test::FileBytes(test::OldLibraryPath()));
}

TEST_CASE("a damaged 16-bit library reads as a version or as none") {
    char system[MAX_PATH];
    REQUIRE(GetSystemDirectoryA(system, MAX_PATH));
    // The system's 16-bit USER.EXE, with a version record.
    const std::string path = std::string(system) + "\\user.exe";
    const std::string good = test::FileBytes(path);
    REQUIRE(good.size() > 0x40);
    REQUIRE(good.compare(DwordAt(good, 0x3C), 2, "NE") == 0);
    upgrade::FileVersionInfo info;
    REQUIRE(info.Read(path) == 1);
    ReadDamagedCopies(good);
}

TEST_CASE("a version resource whose directory or data leads outside its place reads as none") {
    const std::string good = test::FileBytes(test::OldLibraryPath());
    const size_t record_at = RecordAt(good);
    const size_t data_at = DataEntryAt(good);
    // The one entry of the language directory, just before the data entry: US English, and the data entry's offset.
    const size_t language_at = data_at - 2 * sizeof(DWORD);
    REQUIRE(DwordAt(good, language_at) == 0x409);
    const size_t data_offset_at = language_at + sizeof(DWORD);
    const DWORD data_offset = DwordAt(good, data_offset_at);
    REQUIRE(!(data_offset & IMAGE_RESOURCE_DATA_IS_DIRECTORY));
    const DWORD record_header = DwordAt(good, record_at);

    const struct {
        const char* damage;
        size_t at;
        DWORD value;
        std::array<DWORD, 4> version;
    } cases[] = {
        {"none", data_at + sizeof(DWORD), DwordAt(good, data_at + sizeof(DWORD)), {1, 2, 3, 4}},
        {"the language entry leads past the end of the file", data_offset_at, data_offset + 0x0F000000, {}},
        {"the data lies at an address of no section", data_at, 0xFEEF0458, {}},
        {"the data is empty", data_at + sizeof(DWORD), 0, {}},
        {"the data claims more bytes than any record holds", data_at + sizeof(DWORD), 0x7FFFFFF0, {}},
        {"the record claims more bytes than its resource", record_at, (record_header & 0xFFFF0000) | 0xFFFF, {}},
    };
    const test::TempFolder folder;
    unsigned copy = 0;
    for (const auto& c : cases) {
        CAPTURE(c.damage);
        std::string bytes = good;
        std::memcpy(bytes.data() + c.at, &c.value, sizeof c.value);
        const std::string path = folder / ("damaged" + std::to_string(copy++) + ".dll");
        test::PutFile(path, bytes);
        upgrade::FileVersionInfo info;
        CHECK(info.Read(path) == (c.version == std::array<DWORD, 4>{} ? 0 : 1));
        CHECK(upgrade::ReadFileVersion(path) == c.version);
    }
}

TEST_CASE("any stored CurrentVersion gives three small numbers and a 0") {
    test::FeedMutations(std::string("\5\0\0", 3), [](const std::string& damaged) {
        const auto values = upgrade::StoredVersionValues(damaged);
        for (int i = 0; i < 3; ++i)
            CHECK((static_cast<LONG>(values[i]) >= -128 && static_cast<LONG>(values[i]) <= 127));
        CHECK(values[3] == 0u);
    });
}
