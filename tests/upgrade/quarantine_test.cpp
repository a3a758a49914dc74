#include <algorithm>
#include <cstring>

#include "tests/outside/recording/recording.h"
#include "tests/upgrade/oldsweep_library.h"
#include "tests/upgrade/staging.h"
#include "win32/folder.h"
#include "win32/product_keys.h"

namespace {

// An old product with quarantined items in the stand-in's old store, and the new product's store.
struct Quarantine {
    Quarantine() {
        recording.Set("ISOFORM_OLD_STORE", old_store);
        recording.Set("ISOFORM_NEW_STORE", new_store);
        test::PutValue(HKEY_LOCAL_MACHINE, win32::kSharedUsageKey, "", shared);
    }

    void Hold(const std::vector<std::string>& names) const {
        for (const std::string& name : names) test::PutFile(old_store + "\\" + name, "Virus " + name + "\r\nbody");
    }

    test::Names Files(const std::string& folder) const {
        test::Names names;
        for (const win32::FolderEntry& entry : win32::ListFolder(folder)) names.push_back(entry.name);
        std::ranges::sort(names);
        return names;
    }

    const test::TempFolder root;
    const std::string old_store = root / "old store";
    const std::string new_store = root / "new store";
    const std::string shared = root / "Shared";
    const std::string conversion = shared + "\\Conversion";
    outside::Recording recording;
    const test::ScopedKey shared_usage{HKEY_LOCAL_MACHINE, win32::kSharedUsageKey};
};

}  // namespace

TEST_CASE_FIXTURE(Quarantine,
                  "items go out numbered, a failed one stays, and an earlier load's file is never overwritten") {
    const test::StagedQrn product(test::StagedQrnOptions::OfType(2));
    Hold({"a.qi", "b.qi", "c.qi"});
    recording.Set("ISOFORM_FAIL", "save-intermediate:b.qi");
    test::PutFile(conversion + "\\QItem3.ITM", "left by an earlier load");
    {
        const test::Oldsweep library;
        REQUIRE(library.DetectInstallations() == 1);
        CHECK(library.ConvertQVBItems(0, "C:\\New") == OSW_CONVERSION_DONE);
        CHECK(library.GetQVBConvertedItemCount() == 3);
        CHECK(Files(conversion) == test::Names{"QItem0.ITM", "QItem2.ITM", "QItem3.ITM"});
        CHECK(Files(old_store) == test::Names{"b.qi"});

        // The store gets a new item; the second call numbers on past the file that is there.
        recording.Set("ISOFORM_FAIL", "");
        Hold({"d.qi"});
        CHECK(library.ConvertQVBItems(0, nullptr) == OSW_CONVERSION_DONE);
        CHECK(library.GetQVBConvertedItemCount() == 5);
        CHECK(test::FileBytes(conversion + "\\QItem3.ITM") == "left by an earlier load");
        CHECK(Files(conversion) == test::Names{"QItem0.ITM", "QItem2.ITM", "QItem3.ITM", "QItem4.ITM", "QItem5.ITM"});
        CHECK(Files(old_store).empty());
    }
    CHECK(recording.Calls() ==
          test::Names{"init(1)", "save-intermediate(a.qi, QItem0.ITM)", "delete-native(a.qi)", "close-native(a.qi)",
                      "save-intermediate(b.qi, QItem1.ITM)", "close-native(b.qi)",
                      "save-intermediate(c.qi, QItem2.ITM)", "delete-native(c.qi)", "close-native(c.qi)", "close",
                      "init(1)", "save-intermediate(b.qi, QItem4.ITM)", "delete-native(b.qi)", "close-native(b.qi)",
                      "save-intermediate(d.qi, QItem5.ITM)", "delete-native(d.qi)", "close-native(d.qi)", "close"});
}

TEST_CASE_FIXTURE(Quarantine, "completing stores every item, counts the not infected, and keeps what failed") {
    const test::StagedFlpg product({.release = 6, .transport_written = std::nullopt});
    Hold({"a.qi", "b.qi", "c.qi"});
    const test::LogFolder logs;
    {
        const test::Oldsweep library;
        REQUIRE(library.DetectInstallations() == 1);
        CHECK(library.ConvertQVBItems(0, nullptr) == OSW_CONVERSION_DONE);
        recording.Set("ISOFORM_FAIL", "not-infected:b.qi save-native:c.qi");
        CHECK(library.CompleteQVBConversion("C:\\New") == OSW_CONVERSION_DONE);
        CHECK(library.GetQVBCompletedItemCount() == 2);
        CHECK(Files(new_store) == test::Names{"a.qi"});
        CHECK(Files(conversion) == test::Names{"QItem2.ITM"});

        recording.Set("ISOFORM_FAIL", "");
        CHECK(library.CompleteQVBConversion(nullptr) == OSW_CONVERSION_DONE);
        CHECK(library.GetQVBCompletedItemCount() == 3);
        CHECK(Files(new_store) == test::Names{"a.qi", "c.qi"});
        CHECK_FALSE(test::Exists(conversion));
    }
    const test::Names lines = logs.Lines();
    CHECK(test::LinesFrom(lines, "Calling IsoformInit(ISOFORM_PRODUCT_QRN6)").size() > 1);
    CHECK(std::ranges::count(lines, "Could not save Bramble quarantine file. Error 0x20000001") == 1);
    CHECK(std::ranges::count(lines, "Completed the conversion of 3") == 1);
}

TEST_CASE_FIXTURE(Quarantine, "products without conversion, a bad index and a failed session answer at once") {
    const test::LogFolder logs;
    {
        const test::StagedQrn qrn4(test::StagedQrnOptions::OfType(1));
        const test::Oldsweep library;
        REQUIRE(library.DetectInstallations() == 1);
        CHECK(library.ConvertQVBItems(0, nullptr) == OSW_CONVERSION_DONE);
        CHECK(library.ConvertQVBItems(-1, nullptr) == OSW_CONVERSION_BAD_INDEX);
        CHECK(library.ConvertQVBItems(1, nullptr) == OSW_CONVERSION_BAD_INDEX);
        CHECK(recording.Calls().empty());

        const test::StagedQrn qrn2000(test::StagedQrnOptions::OfType(3));
        REQUIRE(library.DetectInstallations() == 1);
        recording.Set("ISOFORM_FAIL", "init");
        CHECK(library.ConvertQVBItems(0, nullptr) == OSW_CONVERSION_NO_SESSION);
        CHECK(library.CompleteQVBConversion(nullptr) == OSW_CONVERSION_NO_SESSION);
        CHECK(recording.Calls() == test::Names{"init(1)", "init(3)"});
    }
    const test::Names lines = logs.Lines();
    CHECK(std::ranges::count(lines, "Item Conversion Not Supported for QRN4.0x/FLPG5") == 1);
    CHECK(std::ranges::count(lines, "IsoformInit failed, returned 536870913") == 1);
}

TEST_CASE_FIXTURE(Quarantine, "a conversion folder that cannot be made answers 4 before the library is called") {
    const test::StagedQrn product(test::StagedQrnOptions::OfType(2));
    Hold({"a.qi"});
    const std::string blocked = root / "blocked";
    const test::LogFolder logs;
    {
        const test::Oldsweep library;
        REQUIRE(library.DetectInstallations() == 1);
        REQUIRE(library.SetQVBIntermediatePath((blocked + "\\Conversion").c_str()) == 1);
        REQUIRE(win32::RemoveTree(blocked));
        test::PutFile(blocked, "a file where the folder was");
        CHECK(library.ConvertQVBItems(0, nullptr) == OSW_CONVERSION_NO_FOLDER);
        CHECK(library.CompleteQVBConversion(nullptr) == OSW_CONVERSION_NO_FOLDER);
        CHECK(library.GetQVBConvertedItemCount() == 0);
    }
    CHECK(recording.Calls().empty());
    CHECK(Files(old_store) == test::Names{"a.qi"});
    CHECK(test::StepLines(logs.Lines(), "ConvertQVBItems()") ==
          test::Names{"ConvertQVBItems()", "ConvertQVBItems() returned 4"});
}

TEST_CASE_FIXTURE(Quarantine, "with no intermediate file completing logs so and removes the empty folder") {
    const test::LogFolder logs;
    {
        const test::Oldsweep library;
        CHECK(library.CompleteQVBConversion(nullptr) == OSW_CONVERSION_DONE);
        CHECK_FALSE(test::Exists(conversion));
    }
    CHECK(test::LinesFrom(logs.Lines(), "CompleteQVBConversion()") ==
          test::Names{"CompleteQVBConversion()", "1. IsoformInit() Success", "No intermediate quarantine files.",
                      "Completed the conversion of 0", "CompleteQVBConversion() returned 0",
                      "Oldsweep ExitInstance - logging session stopped."});
}

TEST_CASE_FIXTURE(Quarantine,
                  "the conversion folder is the one given, else below the shared, program or temporary folder") {
    char buffer[MAX_PATH];
    {
        const test::Oldsweep library;
        const std::string given = root / "given\\deeper";
        CHECK(library.SetQVBIntermediatePath("") == 0);
        CHECK(library.SetQVBIntermediatePath(nullptr) == 0);
        CHECK(library.SetQVBIntermediatePath((given + "\\").c_str()) == 1);
        CHECK(win32::IsFolder(given));
        std::memset(buffer, 'x', sizeof buffer);
        CHECK(library.GetQVBIntermediatePath(buffer, static_cast<int>(given.size())) == 0);
        CHECK(buffer[0] == 'x');
        CHECK(library.GetQVBIntermediatePath(buffer, static_cast<int>(given.size() + 1)) == 1);
        CHECK(std::string(buffer) == given);
        CHECK(library.GetQVBIntermediatePath(nullptr, MAX_PATH) == 0);
    }
    {
        const test::Oldsweep library;
        CHECK(library.GetQVBIntermediatePath(buffer, sizeof buffer) == 1);
        CHECK(std::string(buffer) == conversion);
    }
    const std::string windows_key = "Software\\Microsoft\\Windows\\CurrentVersion";
    const auto program_files = win32::ReadRegistryString(HKEY_LOCAL_MACHINE, windows_key, "ProgramFilesDir");
    REQUIRE(program_files.has_value());
    REQUIRE(shared_usage.DeleteValue(""));
    {
        const test::Oldsweep library;
        CHECK(library.GetQVBIntermediatePath(buffer, sizeof buffer) == 1);
        CHECK(std::string(buffer) == *program_files + "\\Veltrano\\Conversion");
    }
    const auto key = win32::Key::Open(HKEY_LOCAL_MACHINE, windows_key, KEY_SET_VALUE);
    REQUIRE((key && key->DeleteValue("ProgramFilesDir")));
    {
        const test::Oldsweep library;
        CHECK(library.GetQVBIntermediatePath(buffer, sizeof buffer) == 1);
        CHECK(std::string(buffer) == win32::TempFolder() + "Conversion");
    }
    REQUIRE(key->WriteString("ProgramFilesDir", *program_files));
}
