#include <atomic>

#include "installer/package/extraction_folder.h"
#include "installer/state/state_store.h"
#include "package_contract/extraction_folder.h"
#include "tests/installer/package.h"
#include "tests/support/registry.h"
#include "tests/support/replaced_import.h"
#include "win32/file.h"
#include "win32/folder.h"
#include "win32/path.h"

namespace {

namespace flags = installer::entry_flags;
using installer::kChunkSize;

constexpr uint32_t kMsiForNt = flags::MsiPackage | flags::InInstallRound | flags::ForWindowsNT;

}  // namespace

TEST_CASE_FIXTURE(test::PackageFolder, "every entry for this platform is copied whole, chunk by chunk") {
    const std::string large = test::Pattern(2 * kChunkSize + 5, 1);
    const std::string chunk = test::Pattern(kChunkSize, 2);
    Add("large.msi", kMsiForNt, large);
    Add("empty.msi", kMsiForNt, "");
    Add("chunk.exe", flags::Executable | test::kForBoth, chunk);
    Add("old.msi", flags::MsiPackage | flags::ForWindows9x, "9x");
    Add("engine.exe", flags::InstallerEngine | test::kForBoth, "engine");
    auto package = WriteAndOpen();
    REQUIRE(package->StartExtraction(true, false));

    CHECK(package->WaitForEntry(0));
    CHECK(package->WaitForEntry(1));
    CHECK(package->WaitForEntry(2));
    CHECK(Extracted("large.msi") == large);
    CHECK(Extracted("empty.msi").empty());
    CHECK(Extracted("chunk.exe") == chunk);
    CHECK(package->RunTimeBits(2) == flags::Extracted);
    // Neither the other family's entry nor the engine that is not needed is copied, nor do they get a bit.
    package.reset();
    CHECK(test::ListTree(extraction) == test::Names{"chunk.exe\\", "chunk.exe\\chunk.exe", "empty.msi\\",
                                                    "empty.msi\\empty.msi", "large.msi\\", "large.msi\\large.msi"});
}

TEST_CASE_FIXTURE(test::PackageFolder, "a file already in place counts as extracted without a copy") {
    // The payload of both lies beyond the end of the package, so a copy would fail.
    builder.Add(test::PayloadBytes(L"again.msi", kMsiForNt, ""));
    Write();
    const auto image = test::ProgramSize(test::FixturePath("package_probe.exe"));
    const std::string toc = builder.Toc(0).substr(0, 4 + installer::kOptionsSize) + test::U32(2) +
                            test::EntryRecord(L"again.msi", kMsiForNt, 10, 0x7FFFFFF0) +
                            test::EntryRecord(L"again.msi", kMsiForNt, 10, 0x7FFFFFF0);
    REQUIRE(test::WritePackage(test::FixturePath("package_probe.exe"), path,
                               {static_cast<uint32_t>(image), static_cast<uint32_t>(image), 2}, {}, toc));
    test::PutFile(extraction + "\\again.msi\\again.msi", "from before the reboot");
    const auto package = Open();
    REQUIRE(package->StartExtraction(true, false));
    CHECK(package->WaitForEntry(0));
    CHECK(package->WaitForEntry(1));
    CHECK(Extracted("again.msi") == "from before the reboot");
}

TEST_CASE_FIXTURE(test::PackageFolder, "an entry that cannot be extracted fails, and the next one is copied") {
    const std::string deep(200, 'd');
    Add("blocked.msi", kMsiForNt, "a");
    Add(deep + ".msi", kMsiForNt, "b");
    Add("good.msi", kMsiForNt, "c");
    Write();
    // Where the first entry's subfolder belongs there is a file.
    test::PutFile(extraction + "\\blocked.msi", "in the way");
    auto package = Open();
    REQUIRE(package->StartExtraction(true, false));
    CHECK_FALSE(package->WaitForEntry(0));
    CHECK_FALSE(package->WaitForEntry(1));  // its path would be longer than 259 characters
    CHECK(package->RunTimeBits(1) == flags::ExtractFailed);
    CHECK(package->WaitForEntry(2));
    CHECK(Extracted("good.msi") == "c");
    package.reset();
    CHECK(test::ListTree(extraction) == test::Names{"blocked.msi", "good.msi\\", "good.msi\\good.msi"});
}

TEST_CASE_FIXTURE(test::PackageFolder, "a payload that the package does not hold fails and leaves no file") {
    Add("short.msi", kMsiForNt, "");
    Write();
    const auto image = test::ProgramSize(test::FixturePath("package_probe.exe"));
    const std::string toc = builder.Toc(0).substr(0, 4 + installer::kOptionsSize) + test::U32(1) +
                            test::EntryRecord(L"short.msi", kMsiForNt, 3 * kChunkSize, static_cast<uint32_t>(image));
    REQUIRE(test::WritePackage(test::FixturePath("package_probe.exe"), path,
                               {static_cast<uint32_t>(image + kChunkSize), static_cast<uint32_t>(image), 1},
                               {test::PayloadBytes(L"x", 0, test::Pattern(kChunkSize))}, toc));
    auto package = Open();
    REQUIRE(package->StartExtraction(true, false));
    CHECK_FALSE(package->WaitForEntry(0));
    package.reset();
    CHECK(test::ListTree(extraction) == test::Names{"short.msi\\"});
}

TEST_CASE_FIXTURE(test::PackageFolder, "a payload file that cannot be written or flushed fails and gets no name") {
    // The partial file is a device: one refuses every byte, as a full disk does; the other takes them and cannot
    // flush them.
    for (const std::string device : {"/dev/full", "/dev/null"}) {
        CAPTURE(device);
        const std::string name = device.substr(5) + ".msi";
        Add(name, kMsiForNt, test::Pattern(kChunkSize + 1));
        const std::string subfolder = extraction + "\\" + name;
        REQUIRE(CreateDirectoryA(subfolder.c_str(), nullptr));
        test::PutDeviceLink(subfolder + "\\" + installer::kPartialFileName, device);
    }
    Add("good.msi", kMsiForNt, "c");
    Write();
    auto package = Open();
    REQUIRE(package->StartExtraction(true, false));
    CHECK_FALSE(package->WaitForEntry(0));
    CHECK_FALSE(package->WaitForEntry(1));
    CHECK(package->RunTimeBits(1) == flags::ExtractFailed);
    CHECK(package->WaitForEntry(2));
    CHECK_FALSE(test::Exists(extraction + "\\full.msi\\full.msi"));
    CHECK_FALSE(test::Exists(extraction + "\\null.msi\\null.msi"));
}

TEST_CASE_FIXTURE(test::PackageFolder, "a failed write, flush or rename fails the entry and leaves no file") {
    Add("a.msi", kMsiForNt, test::Pattern(kChunkSize + 1));
    Write();
    const HMODULE self = GetModuleHandleA(nullptr);
    const auto extract = [&] {
        auto package = Open();
        REQUIRE(package->StartExtraction(true, false));
        CHECK_FALSE(package->WaitForEntry(0));
        package.reset();
        CHECK(test::ListTree(extraction) == test::Names{"a.msi\\"});
    };
    SUBCASE("the disk is full") {
        const test::ReplacedImport full(self, "WriteFile", WriteFile,
                                        [](HANDLE, const void*, DWORD, DWORD* written, OVERLAPPED*) -> BOOL {
                                            if (written) *written = 0;
                                            SetLastError(ERROR_DISK_FULL);
                                            return FALSE;
                                        });
        extract();
    }
    SUBCASE("the bytes cannot be flushed") {
        const test::ReplacedImport unflushed(self, "FlushFileBuffers", FlushFileBuffers, [](HANDLE) -> BOOL {
            SetLastError(ERROR_DISK_FULL);
            return FALSE;
        });
        extract();
    }
    SUBCASE("the file cannot take its name") {
        const test::ReplacedImport refused(self, "MoveFileA", MoveFileA, [](const char*, const char*) -> BOOL {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        });
        extract();
    }
}

TEST_CASE_FIXTURE(test::PackageFolder, "removing the folder stops a copy between two of its chunks") {
    constexpr int kChunks = 40;
    Add("slow.msi", kMsiForNt, test::Pattern(kChunks * kChunkSize));
    Write();
    auto package = Open();
    // Each chunk takes a tenth of a second to read, so the copy is still under way when the removal comes. This
    // program's own calls go to the replacement too, so it reads through the real function.
    const auto read_file = reinterpret_cast<decltype(&ReadFile)>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32"), "ReadFile")));
    REQUIRE((read_file != nullptr));
    std::atomic<int> reads = 0;
    const test::ReplacedImport slow(
        GetModuleHandleA(nullptr), "ReadFile", ReadFile,
        [&](HANDLE file, void* buffer, DWORD size, DWORD* read, OVERLAPPED* overlapped) -> BOOL {
            ++reads;
            Sleep(100);
            return read_file(file, buffer, size, read, overlapped);
        });
    REQUIRE(package->StartExtraction(true, false));
    package->RemoveExtractionFolder();
    CHECK(package->RunTimeBits(0) == flags::ExtractFailed);
    CHECK(reads < kChunks);
    CHECK_FALSE(test::Exists(extraction));
}

TEST_CASE_FIXTURE(test::PackageFolder, "no waiter waits for ever when the package cannot be read") {
    Add("a.msi", kMsiForNt, "a").Add("b.msi", kMsiForNt, "b");
    const auto package = WriteAndOpen();
    SUBCASE("the extraction never started") { CHECK_FALSE(package->WaitForEntry(1)); }
    SUBCASE("the package file cannot be opened") {
        const auto locked = win32::File::Open(path, GENERIC_READ, 0, OPEN_EXISTING);
        REQUIRE(locked.has_value());
        REQUIRE(package->StartExtraction(true, false));
        CHECK_FALSE(package->WaitForEntry(0));
        CHECK_FALSE(package->WaitForEntry(1));
        CHECK(package->RunTimeBits(1) == flags::ExtractFailed);
    }
    CHECK_FALSE(package->WaitForEntry(7));
}

TEST_CASE_FIXTURE(test::PackageFolder, "offsets and sizes above 2 GiB are unsigned") {
    // A sparse package: the payload lies at 2.25 GiB and the table behind it.
    constexpr uint32_t kPayloadAt = 0x90000000;
    const std::string payload = test::Pattern(3 * kChunkSize + 7);
    Add("far.msi", kMsiForNt, "");
    Write();
    {
        const auto file = win32::File::Open(path, GENERIC_WRITE, 0, OPEN_EXISTING);
        REQUIRE(file.has_value());
        REQUIRE(file->Seek(kPayloadAt));
        REQUIRE(file->Write(payload));
        REQUIRE(
            file->Write(builder.Toc(0).substr(0, 4 + installer::kOptionsSize) + test::U32(1) +
                        test::EntryRecord(L"far.msi", kMsiForNt, static_cast<uint32_t>(payload.size()), kPayloadAt)));
    }
    const auto package = std::make_unique<installer::PackageFile>(
        path, installer::PackageLocation{kPayloadAt + static_cast<uint32_t>(payload.size()), kPayloadAt, 1},
        extraction);
    REQUIRE(package->EntryCount() == 1);
    CHECK(package->Entries()[0].offset == kPayloadAt);
    REQUIRE(package->StartExtraction(true, false));
    CHECK(package->WaitForEntry(0));
    CHECK(Extracted("far.msi") == payload);

    // Three times a sum above 4 GiB is still compared in full.
    CHECK(package->SumEntrySizes(true, false) == payload.size());
    CHECK(package->CheckDiskSpace(true, false));
}

TEST_CASE_FIXTURE(test::PackageFolder, "the disk-space test counts the selected entries three times over") {
    SUBCASE("a table without entries fails") {
        const auto package = WriteAndOpen();
        CHECK_FALSE(package->SumEntrySizes(true, false).has_value());
        CHECK_FALSE(package->CheckDiskSpace(true, false));
    }
    SUBCASE("the engine counts only where it is needed, the other family never") {
        Add("a.msi", kMsiForNt, test::Pattern(100)).Add("engine.exe", flags::InstallerEngine | test::kForBoth, "12345");
        Add("old.msi", flags::ForWindows9x, "9x");
        const auto package = WriteAndOpen();
        CHECK(package->SumEntrySizes(true, false) == 100u);
        CHECK(package->SumEntrySizes(true, true) == 105u);
        CHECK(package->SumEntrySizes(false, false) == 2u);
        CHECK(package->CheckDiskSpace(true, true));
    }
    SUBCASE("more than the disk holds fails") {
        const auto image = test::ProgramSize(test::FixturePath("package_probe.exe"));
        std::string records;
        for (int i = 0; i < 8; ++i) records += test::EntryRecord(L"big" + std::to_wstring(i), kMsiForNt, 0xFFFFFFFF, 1);
        REQUIRE(test::WritePackage(test::FixturePath("package_probe.exe"), path,
                                   {static_cast<uint32_t>(image), static_cast<uint32_t>(image), 8}, {},
                                   builder.Toc(0).substr(0, 4 + installer::kOptionsSize) + test::U32(8) + records));
        const auto package = Open();
        CHECK(package->SumEntrySizes(true, false) == 8 * uint64_t{0xFFFFFFFF});
        CHECK_FALSE(package->CheckDiskSpace(true, false));
    }
}

TEST_CASE("a fresh run extracts only into a folder that it created itself") {
    const test::TempFolder temp;
    const std::string base = temp / "Temp";
    SUBCASE("the number comes from the ticks, and names already taken are passed over") {
        REQUIRE(win32::CreateFolderChain(base + "\\~VTX2345") == ERROR_SUCCESS);
        test::PutFile(base + "\\~VTX2346", "a file");
        CHECK(installer::CreateExtractionFolder(base, 0x12345) == base + "\\~VTX2347");
        CHECK(win32::IsFolder(base + "\\~VTX2347"));
        CHECK(test::ListTree(base + "\\~VTX2345").empty());
    }
    SUBCASE("the numbers wrap at four digits") {
        CHECK(installer::CreateExtractionFolder(base, 0xFFFF) == base + "\\~VTXFFFF");
        CHECK(installer::CreateExtractionFolder(base, 0xFFFF) == base + "\\~VTX0000");
    }
    SUBCASE("the attempts are bounded") {
        REQUIRE(win32::CreateFolderChain(base) == ERROR_SUCCESS);
        for (unsigned n = 0; n < installer::kFolderAttempts; ++n) {
            REQUIRE(CreateDirectoryA(win32::Format("%s\\~VTX%04X", base.c_str(), 0x100 + n).c_str(), nullptr));
        }
        CHECK_FALSE(installer::CreateExtractionFolder(base, 0x100).has_value());
        CHECK(installer::CreateExtractionFolder(base, 0xFF) == base + "\\~VTX00FF");
    }
    SUBCASE("a base that is a file gives none") {
        test::PutFile(base);
        CHECK_FALSE(installer::CreateExtractionFolder(base, 1).has_value());
    }
    SUBCASE("a drive's root is there already, though Windows refuses to create it") {
        // Windows answers "access denied" for a root, where Wine says that it exists.
        static const auto create = reinterpret_cast<decltype(&CreateDirectoryA)>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "CreateDirectoryA")));
        const test::ReplacedImport refused(GetModuleHandleA(nullptr), "CreateDirectoryA", CreateDirectoryA,
                                           [](const char* path, SECURITY_ATTRIBUTES* security) -> BOOL {
                                               if (std::string_view(path).size() <= 3) {
                                                   SetLastError(ERROR_ACCESS_DENIED);
                                                   return FALSE;
                                               }
                                               return create(path, security);
                                           });
        const auto folder = installer::CreateExtractionFolder("C:\\", 0xC0DE);
        CHECK(folder == "C:\\~VTXC0DE");
        if (folder) RemoveDirectoryA(folder->c_str());
    }
}

TEST_CASE("a stored folder is reused only to resume, and only in the extraction folder's form") {
    const test::TempFolder temp;
    const std::string base = temp / "Temp";
    const std::string stored = temp / "gone\\~VTXBEEF";
    const struct {
        std::optional<std::string> stored;
        bool round_stored;
        std::string chosen;
    } cases[] = {
        {stored, true, stored},  // taken as it is, although it is gone
        {stored, false, base + "\\~VTX0042"},
        {temp / "Windows", true, base + "\\~VTX0042"},
        {std::nullopt, true, base + "\\~VTX0042"},
    };
    for (const auto& c : cases) {
        CAPTURE(c.stored);
        CAPTURE(c.round_stored);
        CHECK(installer::ChooseExtractionFolder(c.stored, c.round_stored, base, 0x42) == c.chosen);
        win32::RemoveTree(base);
    }
    CHECK_FALSE(test::Exists(stored));
}

TEST_CASE("removing the extraction folder does not follow links, nor touch other folders") {
    const test::TempFolder temp;
    const std::string folder = temp / "~VTXAB12";
    test::PutFile(folder + "\\a.msi\\a.msi", "a");
    test::PutFile(temp / "elsewhere\\keep.txt", "keep");
    test::PutFolderLink(folder + "\\link", temp / "elsewhere");
    test::PutFile(temp / "Other\\x.msi", "x");

    installer::RemoveExtractionFolder(temp / "Other");
    installer::RemoveExtractionFolder(folder);
    CHECK_FALSE(test::Exists(folder + "\\a.msi"));
    CHECK(test::FileBytes(temp / "elsewhere\\keep.txt") == "keep");
    CHECK(test::Exists(temp / "Other\\x.msi"));
}

TEST_CASE("the extraction folder goes under TEMP, else TMP, else the Windows folder") {
    const struct {
        const char* temp;
        const char* tmp;
        std::string base;
    } cases[] = {
        {"C:\\One\\", "C:\\Two", "C:\\One"},
        {nullptr, "C:\\Two", "C:\\Two"},
        {nullptr, nullptr, win32::AppendPathPart(win32::WindowsFolder(), "Temp")},
    };
    char temp[MAX_PATH] = "", tmp[MAX_PATH] = "";
    GetEnvironmentVariableA("TEMP", temp, sizeof temp);
    GetEnvironmentVariableA("TMP", tmp, sizeof tmp);
    for (const auto& c : cases) {
        SetEnvironmentVariableA("TEMP", c.temp);
        SetEnvironmentVariableA("TMP", c.tmp);
        CHECK(installer::ExtractionBase() == c.base);
    }
    SetEnvironmentVariableA("TEMP", temp);
    SetEnvironmentVariableA("TMP", tmp);
}
