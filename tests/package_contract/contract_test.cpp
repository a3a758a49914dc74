#include <string_view>

#include "package_contract/extraction_folder.h"
#include "package_contract/packed_code.h"
#include "package_contract/result_file.h"
#include "tests/support/files.h"
#include "tests/support/test.h"

namespace {

using package_contract::ResultRecord;

std::string U32(uint32_t value) { return std::string(reinterpret_cast<const char*>(&value), 4); }

}  // namespace

TEST_CASE("a record keeps the entry's name and its name without the extension") {
    const struct {
        const char* name;
        const char* base;
    } cases[] = {{"Setup.msi", "Setup"}, {"a.b.msi", "a.b"}, {"tool", "tool"}};
    for (const auto& c : cases) {
        CAPTURE(c.name);
        const ResultRecord record = package_contract::MakeResultRecord(2, c.name, 0, true);
        CHECK(record.base_name == c.base);
        CHECK(record.file_name == c.name);
    }
    const ResultRecord longer = package_contract::MakeResultRecord(2, std::string(600, 'x'), 0, true);
    CHECK(longer.base_name.size() == 511);
    CHECK(longer.file_name.size() == 259);
}

TEST_CASE("appended records are read back in order, and the first makes a file of count and record") {
    const test::TempFolder folder;
    const std::string path = folder / package_contract::kResultFileName;
    const ResultRecord first = package_contract::MakeResultRecord(2, "Setup.msi", 3010, true);
    const ResultRecord second = package_contract::MakeResultRecord(0, "engine.exe", -1, false);

    REQUIRE(package_contract::AppendResultRecord(path, first));
    CHECK(test::FileBytes(path) == U32(1) + U32(2) + U32(3010) + '\1' + U32(5) + "Setup" + U32(9) + "Setup.msi");
    REQUIRE(package_contract::AppendResultRecord(path, second));
    const std::string engine = U32(0) + "\xFF\xFF\xFF\xFF" + '\0' + U32(6) + "engine" + U32(10) + "engine.exe";
    CHECK(test::FileBytes(path).ends_with(engine));
    CHECK(package_contract::ReadResultFile(path) == std::vector{first, second});
}

TEST_CASE("an append cut short costs only its own record") {
    const test::TempFolder folder;
    const std::string path = folder / package_contract::kResultFileName;
    const ResultRecord kept = package_contract::MakeResultRecord(2, "a.msi", 0, true);
    const ResultRecord next = package_contract::MakeResultRecord(2, "b.msi", 1603, true);
    // A record written without its count, cut in the middle of its name.
    const std::string torn =
        package_contract::EncodeResultRecord(package_contract::MakeResultRecord(2, "a-very-long-name.msi", 0, true));
    test::PutFile(path, U32(1) + package_contract::EncodeResultRecord(kept) + torn.substr(0, 20));

    CHECK(package_contract::ReadResultFile(path) == std::vector{kept});
    REQUIRE(package_contract::AppendResultRecord(path, next));
    CHECK(package_contract::ReadResultFile(path) == std::vector{kept, next});
}

TEST_CASE("a damaged result file gives no records at all") {
    const std::string record =
        package_contract::EncodeResultRecord(package_contract::MakeResultRecord(2, "a.msi", 0, 1));
    const std::string too_long_name = U32(2) + U32(0) + '\1' + U32(512) + std::string(512, 'x') + U32(1) + "x";
    const struct {
        std::string_view what;
        std::string bytes;
    } cases[] = {
        {"count above the records", U32(3) + record + record},
        {"record cut short", U32(1) + record.substr(0, record.size() - 1)},
        {"base name beyond its slot", U32(1) + too_long_name},
        {"count no file could hold", U32(0xFFFFFFFF) + record},
        {"no count", "\1\0"},
    };
    for (const auto& c : cases) {
        CAPTURE(c.what);
        CHECK_FALSE(package_contract::DecodeResultFile(c.bytes));
    }
    CHECK(package_contract::DecodeResultFile(U32(2) + record + record + "tail")->size() == 2);

    // Nothing is appended to a file whose counted records are not all there.
    const test::TempFolder folder;
    const std::string path = folder / package_contract::kResultFileName;
    test::PutFile(path, cases[0].bytes);
    CHECK_FALSE(package_contract::AppendResultRecord(path, package_contract::MakeResultRecord(2, "b.msi", 0, true)));
    CHECK(test::FileBytes(path) == cases[0].bytes);
}

TEST_CASE("a product code packs as the Windows Installer names the product") {
    CHECK(package_contract::PackProductCode("{1A2B3C4D-5E6F-7A8B-9C0D-E1F2A3B4C5D6}") ==
          "D4C3B2A1F6E5B8A7C9D01E2F3A4B5C6D");
    CHECK(package_contract::PackProductCode("00000001-0002-0003-0405-060708090A0B") ==
          "1000000020003000405060708090A0B0");
    CHECK_FALSE(package_contract::PackProductCode("{not a guid}"));
}

TEST_CASE("extraction folders are named ~VTX and four hexadecimal digits") {
    CHECK(package_contract::ExtractionFolderName(0x12345AB) == "~VTX45AB");
    CHECK(package_contract::ExtractionFolderName(7) == "~VTX0007");
    const struct {
        const char* path;
        bool matches;
    } cases[] = {
        {"C:\\T\\~VTX12AB", true},   {"C:\\T\\~VTX12AB\\", true}, {"~vtx00ff", true},     {"C:\\T\\~VTX12A", false},
        {"C:\\T\\~VTX12ABC", false}, {"C:\\T\\~VTX12AG", false},  {"C:\\T\\Temp", false}, {"C:\\", false}};
    for (const auto& c : cases) {
        CAPTURE(c.path);
        CHECK(package_contract::HasExtractionFolderName(c.path) == c.matches);
    }
    CHECK(package_contract::ExtractionFolderOf(L"C:\\T\\~VTX12AB\\prod\\") == L"C:\\T\\~VTX12AB");
    CHECK(package_contract::ExtractionFolderOf(L"prod\\").empty());
    CHECK(package_contract::PathInExtractionFolder("C:\\T\\~VTX12AB", "sp_inopt.ini") ==
          "C:\\T\\~VTX12AB\\sp_inopt.ini");
}
