#include <cstring>

#include "tests/support/replaced_import.h"
#include "tests/upgrade/oldsweep_library.h"
#include "tests/upgrade/staging.h"
#include "win32/folder.h"
#include "win32/handle.h"

namespace {

constexpr char kEntry[] = "RestoreConfigOptions()";
const std::string kSettings("scanner\0settings\r\n", 18);

std::string CorporateFeaturesName() { return std::string("HKLM\\") + test::kQrnKey + "\\CorporateFeatures"; }

// The old product is gone, as its uninstaller leaves the machine.
void Uninstall(const test::StagedQrn& old) {
    REQUIRE(win32::RemoveTree(old.Folder()));
    REQUIRE(win32::DeleteKeyTree(HKEY_LOCAL_MACHINE, test::kQrnKey));
}

}  // namespace

TEST_CASE("the scanner settings and CorporateFeatures of a 5.x or 2000 product reach the new product") {
    for (const int type : {2, 3}) {
        CAPTURE(type);
        const test::LogFolder logs;
        test::StagedQrnOptions options = test::StagedQrnOptions::OfType(type);
        options.scan_config = kSettings;
        options.corporate_features = 7;
        const test::StagedQrn old(options);
        const test::TempFolder target;
        {
            const test::Oldsweep library;
            REQUIRE(library.DetectInstallations() == 1);
            Uninstall(old);
            CHECK(library.RestoreConfigOptions(0, target.Path().c_str()) == OSW_RESTORE_DONE);
        }
        CHECK(test::FileBytes(target / "SCANCFG.DAT") == kSettings);
        CHECK(win32::ReadRegistryDword(HKEY_LOCAL_MACHINE, test::kQrnKey, "CorporateFeatures") == 7u);
        const test::Names log = logs.Lines();
        const std::string file = old.Folder() + "\\SCANCFG.DAT";
        CHECK(test::StepLines(log, "SaveConfigOptions()") ==
              test::Names{"SaveConfigOptions()", "Found " + file + ", Size: 18 bytes",
                          "Successfully read 18 bytes from " + file, std::string("Opened QRN key: ") + test::kQrnKey,
                          "Found CorporateFeatures value(" + CorporateFeaturesName() + "): 7",
                          "SaveConfigOptions() returned 1"});
        CHECK(test::StepLines(log, kEntry) ==
              test::Names{kEntry, "SCANCFG.DAT restored: " + target / "SCANCFG.DAT",
                          "Restored CorporateFeatures value(" + CorporateFeaturesName() + "): 7",
                          std::string(kEntry) + " returned 0"});
    }
}

TEST_CASE("what the new product has, or what cannot be carried whole, is left alone") {
    const test::TempFolder target;
    test::StagedQrnOptions options;
    std::string line;
    SUBCASE("a settings file that the new product already has") {
        options.scan_config = kSettings;
        test::PutFile(target / "SCANCFG.DAT", "new");
        line = "SCANCFG.DAT already exists: " + target / "SCANCFG.DAT";
    }
    SUBCASE("an empty settings file") { options.scan_config = ""; }
    SUBCASE("a CorporateFeatures value stored as text") {
        line = "Found CorporateFeatures value(" + CorporateFeaturesName() + "), but format is not DWORD";
    }
    SUBCASE("a new folder that does not exist") {
        options.scan_config = kSettings;
        line = "An error occurred while attempting to open " + target / "missing\\SCANCFG.DAT";
    }
    const bool text_value = line.find("not DWORD") != std::string::npos;
    const std::string folder = line.find("missing") != std::string::npos ? target / "missing" : target.Path();
    const test::LogFolder logs;
    const test::StagedQrn old(options);
    if (text_value) test::PutValue(HKEY_LOCAL_MACHINE, test::kQrnKey, "CorporateFeatures", "7");
    const std::string before = test::Exists(target / "SCANCFG.DAT") ? test::FileBytes(target / "SCANCFG.DAT") : "";
    {
        const test::Oldsweep library;
        REQUIRE(library.DetectInstallations() == 1);
        Uninstall(old);
        CHECK(library.RestoreConfigOptions(0, folder.c_str()) == OSW_RESTORE_DONE);
    }
    CHECK(test::ListTree(target.Path()) == (before.empty() ? test::Names{} : test::Names{"SCANCFG.DAT"}));
    if (!before.empty()) CHECK(test::FileBytes(target / "SCANCFG.DAT") == before);
    CHECK_FALSE(win32::ReadRegistryDword(HKEY_LOCAL_MACHINE, test::kQrnKey, "CorporateFeatures"));
    if (!line.empty()) CHECK(test::HasLine(logs.Lines(), line));
}

TEST_CASE("a settings file that cannot be written whole is removed, and the error is logged") {
    const test::TempFolder target;
    test::StagedQrnOptions options;
    options.scan_config = kSettings;
    const test::LogFolder logs;
    const test::StagedQrn old(options);
    {
        const test::Oldsweep library;
        REQUIRE(library.DetectInstallations() == 1);
        Uninstall(old);
        // The disk fills up after half of the settings.
        const test::ReplacedImport full(
            library.Get(), "WriteFile", WriteFile,
            [](HANDLE file, const void* data, DWORD size, DWORD* written, OVERLAPPED* overlapped) -> BOOL {
                if (size != kSettings.size() || std::memcmp(data, kSettings.data(), size) != 0) {
                    return WriteFile(file, data, size, written, overlapped);
                }
                WriteFile(file, data, size / 2, written, overlapped);
                SetLastError(ERROR_DISK_FULL);
                return FALSE;
            });
        CHECK(library.RestoreConfigOptions(0, target.Path().c_str()) == OSW_RESTORE_DONE);
    }
    CHECK(test::ListTree(target.Path()).empty());
    const test::Names log = logs.Lines();
    CHECK(test::HasLine(log, "An error occurred while attempting to open " + target / "SCANCFG.DAT"));
    CHECK_FALSE(test::HasLine(log, "SCANCFG.DAT restored: " + target / "SCANCFG.DAT"));
}

TEST_CASE("a settings file that cannot be read whole is not kept, and the product is still counted") {
    const test::TempFolder target;
    test::StagedQrnOptions options;
    options.scan_config = kSettings;
    const test::LogFolder logs;
    const test::StagedQrn old(options);
    const std::string file = old.Folder() + "\\SCANCFG.DAT";
    std::string line;
    {
        const test::Oldsweep library;
        SUBCASE("the file ends early while it is read") {
            // The settings file is the one read whole in one call; other files, such as those whose version is
            // read, are read as they are.
            HANDLE settings = nullptr;
            const test::ReplacedImport shrinks(
                library.Get(), "ReadFile", ReadFile,
                [&](HANDLE handle, void* data, DWORD size, DWORD* read, OVERLAPPED* overlapped) -> BOOL {
                    if (settings && handle == settings) {
                        *read = 0;
                        return TRUE;
                    }
                    if (settings || size != kSettings.size()) return ReadFile(handle, data, size, read, overlapped);
                    settings = handle;
                    return ReadFile(handle, data, size / 2, read, overlapped);
                });
            REQUIRE(library.DetectInstallations() == 1);
            line = "Error: Read and FindFirstFile sizes don't match: 9 <> 18";
        }
        SUBCASE("the file is too large to hold") {
            {
                // 3 GiB, which take no room: the end is only moved.
                const win32::Handle grown(CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                                      FILE_ATTRIBUTE_NORMAL, nullptr));
                REQUIRE(grown);
                LONG high = 0;
                REQUIRE(SetFilePointer(grown.Get(), static_cast<LONG>(0xC0000000u), &high, FILE_BEGIN) == 0xC0000000u);
                REQUIRE(SetEndOfFile(grown.Get()));
            }
            REQUIRE(library.DetectInstallations() == 1);
            line = "SaveConfigOptions() returned 0";
        }
        Uninstall(old);
        CHECK(library.RestoreConfigOptions(0, target.Path().c_str()) == OSW_RESTORE_DONE);
    }
    CHECK(test::ListTree(target.Path()).empty());
    const test::Names log = logs.Lines();
    CHECK(test::HasLine(log, line));
    CHECK(test::HasLine(log, "DetectInstallations() returned 1"));
}

TEST_CASE("a bad index, a missing new folder and products without settings give their codes") {
    const test::LogFolder logs;
    const test::StagedQrn old(test::StagedQrnOptions::OfType(1));
    const test::StagedFlpg predecessor;
    const test::TempFolder target;
    {
        const test::Oldsweep library;
        REQUIRE(library.DetectInstallations() == 2);
        CHECK(library.RestoreConfigOptions(-1, target.Path().c_str()) == OSW_RESTORE_BAD_INDEX);
        CHECK(library.RestoreConfigOptions(2, target.Path().c_str()) == OSW_RESTORE_BAD_INDEX);
        CHECK(library.RestoreConfigOptions(0, nullptr) == OSW_RESTORE_NO_TARGET_PATH);
        CHECK(library.RestoreConfigOptions(0, "") == OSW_RESTORE_NO_TARGET_PATH);
        CHECK(library.RestoreConfigOptions(0, target.Path().c_str()) == OSW_RESTORE_DONE);
        // The folder given last is kept.
        CHECK(library.RestoreConfigOptions(1, nullptr) == OSW_RESTORE_DONE);
    }
    const test::Names log = logs.Lines();
    CHECK(test::HasLine(log, "No settings to save from QRN4.0x installations."));
    CHECK(test::HasLine(log, "ToDo: Save settings from FLPG installations."));
    CHECK(test::HasLine(log, "No settings to restore(ProductType: 0x0001)"));
    CHECK(test::HasLine(log, "ToDo: Restore FLPG settings."));
    CHECK(test::ListTree(target.Path()).empty());
}
