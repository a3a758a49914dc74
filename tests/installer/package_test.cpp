#include "tests/installer/package.h"

#include <cwchar>

#include "installer/package/toc_reader.h"
#include "tests/support/programs.h"
#include "win32/file.h"
#include "win32/path.h"

namespace {

using installer::PackageLocation;
using installer::TableOfContents;
using test::OptionsBlock;
using test::Record;
using test::Toc;
using test::TocFile;
namespace flags = installer::entry_flags;

}  // namespace

TEST_CASE_FIXTURE(test::PackageFolder, "a package gives its options and every entry of its table") {
    builder.options.UiLevel = installer::kUiBasic;
    builder.options.RebootCountdown = 30;
    std::wcscpy(builder.options.SolutionName, L"Suite");
    Add("first.msi", flags::MsiPackage | flags::InInstallRound | flags::ForWindowsNT, "abc");
    // The run-time bits in a file mean nothing.
    Add("tool.exe", flags::Executable | flags::InSetupRound | test::kForBoth | flags::RunTimeBits, "xy");
    builder.Add(test::PayloadBytes(L"second.msi", flags::MsiPackage, "", L"{CODE}"));
    const auto package = WriteAndOpen();

    CHECK_FALSE(package->IsDamaged());
    installer::PackageOptions options{};
    uint32_t length = sizeof options;
    REQUIRE(package->CopyOptions(&options, length));
    CHECK(length == installer::kOptionsSize);
    CHECK(options.UiLevel == installer::kUiBasic);
    CHECK(options.RebootCountdown == 30);
    CHECK(installer::OptionText(options.SolutionName) == L"Suite");

    REQUIRE(package->EntryCount() == 3);
    const auto& entries = package->Entries();
    const uint64_t payload = test::ProgramSize(test::FixturePath("package_probe.exe"));
    CHECK(entries[0].NameA() == "first.msi");
    CHECK(entries[0].flags == (flags::MsiPackage | flags::InInstallRound | flags::ForWindowsNT));
    CHECK(entries[0].offset == payload);
    CHECK(entries[0].size == 3);
    CHECK(entries[1].flags == (flags::Executable | flags::InSetupRound | test::kForBoth));
    CHECK(entries[1].offset == payload + 3);
    CHECK_FALSE(entries[1].HasProductCode());
    CHECK(entries[2].ProductCodeA() == "{CODE}");
    CHECK(entries[2].size == 0);
}

TEST_CASE("the program carries the three offset resources, zeroed") {
    const win32::Library module(
        LoadLibraryExA(test::FixturePath("package_probe.exe").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
    REQUIRE(static_cast<bool>(module));
    for (const char* name :
         {installer::kTocOffsetResource, installer::kDataOffsetResource, installer::kFileCountResource}) {
        CAPTURE(name);
        const HRSRC resource = FindResourceA(module.Get(), name, MAKEINTRESOURCEA(10));
        REQUIRE(resource != nullptr);
        CHECK(SizeofResource(module.Get(), resource) == installer::kOffsetResourceSize);
        CHECK(installer::ReadResourceValue(module.Get(), name) == 0u);
    }
    CHECK_FALSE(installer::ReadPackageLocation(module.Get()).has_value());
}

TEST_CASE_FIXTURE(test::PackageFolder, "a package without resources or options gives no options and no damage") {
    SUBCASE("the resources are still zero") {
        test::PutCopy(test::FixturePath("package_probe.exe"), path);
        const auto package = Open();
        uint32_t length = installer::kOptionsSize;
        installer::PackageOptions options{};
        CHECK_FALSE(package->CopyOptions(&options, length));
        CHECK(length == 0);
        CHECK_FALSE(package->IsDamaged());
        CHECK(package->EntryCount() == 0);
    }
    SUBCASE("the options block is longer than the installer's") {
        Add("a.msi", flags::MsiPackage | test::kForBoth, "abc");
        Write();
        const auto image = test::ProgramSize(test::FixturePath("package_probe.exe"));
        const std::string toc = test::U32(installer::kOptionsSize + 2) + OptionsBlock(builder.options) + "xx" +
                                test::U32(1) + test::EntryRecord(L"a.msi", test::kForBoth, 3, image);
        REQUIRE(test::WritePackage(test::FixturePath("package_probe.exe"), path,
                                   PackageLocation{static_cast<uint32_t>(image + 3), static_cast<uint32_t>(image), 1},
                                   builder.Files(), toc));
        const auto package = Open();
        std::string buffer(installer::kOptionsSize, '\0');
        uint32_t length = installer::kOptionsSize;
        CHECK_FALSE(package->CopyOptions(buffer.data(), length));
        CHECK(length == installer::kOptionsSize + 2);
        CHECK(package->EntryCount() == 1);
    }
}

TEST_CASE_FIXTURE(TocFile, "a damaged table of contents gives no entries at all") {
    const std::string good = Record(L"good.msi");
    // The record behind its name: the product code's length (0), the flags, the size and the offset.
    const std::string after_name = good.substr(4 + sizeof(L"good.msi"));
    const auto name = [&](uint32_t length, const std::string& text) { return test::U32(length) + text + after_name; };
    const std::string code_without_nul = test::U32(12) + std::string("a\0.\0m\0s\0i\0\0\0", 12) + test::U32(2) +
                                         std::string("{\0", 2) + after_name.substr(4);
    const struct {
        const char* why;
        std::string toc;
        uint32_t file_count = 8;
    } cases[] = {
        {"a record cut short", Toc(good + good.substr(0, good.size() - 1), 2)},
        {"the count cut short", Toc("", 1).substr(0, 4 + installer::kOptionsSize + 2)},
        {"more entries than FILE_COUNT", Toc(good + good, 2), 1},
        {"an entry count beyond what the file holds", Toc(good, 0xFFFFFFFF), 0xFFFFFFFF},
        {"a name longer than 520 bytes", Toc(Record(std::wstring(260, L'a')), 1)},
        {"a name without its NUL", Toc(name(4, std::string("a\0b\0", 4)), 1)},
        {"an empty name", Toc(name(0, ""), 1)},
        {"a name that is only a NUL", Toc(name(2, std::string(2, '\0')), 1)},
        {"a name with a folder", Toc(Record(L"..\\evil.exe"), 1)},
        {"a name with a slash", Toc(Record(L"a/b.msi"), 1)},
        {"a name with a drive", Toc(Record(L"C:x.msi"), 1)},
        {"the name of the folder's parent", Toc(Record(L".."), 1)},
        {"a device name", Toc(Record(L"com1.msi"), 1)},
        {"a product code longer than 520 bytes", Toc(Record(L"a.msi", std::wstring(300, L'{')), 1)},
        {"a product code without its NUL", Toc(code_without_nul, 1)},
    };
    for (const auto& c : cases) {
        const std::string why = c.why;
        CAPTURE(why);
        const TableOfContents toc = Read(c.toc, c.file_count);
        CHECK(toc.damaged);
        CHECK(toc.entries.empty());
        CHECK(toc.options.size() == installer::kOptionsSize);
    }
    // The same hand-made records, terminated, are whole: only the missing NUL made them damage.
    std::string terminated_code = code_without_nul;
    terminated_code.replace(4 + 12, 4 + 2, test::U32(4) + std::string("{\0\0\0", 4));
    for (const std::string& record : {name(4, std::string("a\0\0\0", 4)), terminated_code}) {
        const TableOfContents toc = Read(Toc(record, 1));
        CHECK_FALSE(toc.damaged);
        CHECK(toc.entries.size() == 1);
    }
}

TEST_CASE_FIXTURE(TocFile, "a table with fewer entries than FILE_COUNT and an absent options block are no damage") {
    const TableOfContents fewer = Read(Toc(Record(L"a.msi") + Record(L"b.msi", L"{B}"), 2), 5);
    CHECK_FALSE(fewer.damaged);
    REQUIRE(fewer.entries.size() == 2);
    CHECK(fewer.entries[1].ProductCode() == L"{B}");

    const TableOfContents no_options = Read(test::U32(0) + test::U32(1) + Record(L"a.msi"));
    CHECK(no_options.options.empty());
    CHECK(no_options.entries.size() == 1);

    // An options length that the file cannot hold is not allocated.
    const TableOfContents too_long = Read(test::U32(0xFFFFFFF0) + test::U32(1) + Record(L"a.msi"));
    CHECK(too_long.options.empty());
    CHECK_FALSE(too_long.damaged);
}

TEST_CASE_FIXTURE(test::PackageFolder, "the packer builds a package on the command line") {
    test::PutFile(folder / "payload\\a b.msi", "package bytes");
    const std::string arguments = win32::Quote(test::FixturePath("package_probe.exe")) + ' ' + win32::Quote(path) +
                                  " /set:UiLevel=1 /set:RebootCountdown=0x20 \"/set:SolutionName=My Suite\" " +
                                  win32::Quote("/file:2401:a b.msi:" + folder / "payload\\a b.msi" + ":{CODE}");
    REQUIRE(test::RunProgram(test::FixturePath("Packer.exe"), arguments) == 0);
    const auto package = Open();
    installer::PackageOptions options{};
    uint32_t length = sizeof options;
    REQUIRE(package->CopyOptions(&options, length));
    CHECK(options.UiLevel == installer::kUiBasic);
    CHECK(options.RebootCountdown == 0x20);
    CHECK(installer::OptionText(options.SolutionName) == L"My Suite");
    REQUIRE(package->EntryCount() == 1);
    CHECK(package->Entries()[0].NameA() == "a b.msi");
    CHECK(package->Entries()[0].flags == 0x2401);
    CHECK(package->Entries()[0].ProductCodeA() == "{CODE}");
    REQUIRE(package->StartExtraction(true, false));
    CHECK(package->WaitForEntry(0));
    CHECK(Extracted("a b.msi") == "package bytes");

    CHECK(test::RunProgram(test::FixturePath("Packer.exe"), win32::Quote(path) + " out.exe /set:Nothing=1") == 2);
}
