#include "installer/flow/cursor.h"
#include "installer/flow/option_file.h"
#include "installer/state/resume.h"
#include "installer/state/state_store.h"
#include "tests/support/files.h"
#include "tests/support/registry.h"
#include "tests/support/test.h"

namespace {

namespace flags = installer::entry_flags;

// A state key that starts out empty and is gone at the end.
struct FreshState {
    test::ScopedKey key{HKEY_CURRENT_USER, installer::kStateKey};
};

installer::TocEntry Entry(uint32_t entry_flags) {
    installer::TocEntry entry;
    entry.flags = entry_flags;
    entry.SetName(L"e");
    return entry;
}

}  // namespace

TEST_CASE("the state store creates its key, reads what fits, and deletes the key whole") {
    REQUIRE(win32::DeleteKeyTree(HKEY_CURRENT_USER, installer::kStateKey));
    REQUIRE(installer::WriteStateDword(installer::kRoundValue, 2));
    REQUIRE(installer::WriteStateString(installer::kExtractDirValue, "C:\\T\\~VTX0001"));
    CHECK(installer::ReadStateDword(installer::kRoundValue) == 2u);
    CHECK(installer::ReadStateString(installer::kExtractDirValue) == "C:\\T\\~VTX0001");

    const auto key = win32::Key::Open(HKEY_CURRENT_USER, installer::kStateKey, KEY_ALL_ACCESS);
    REQUIRE(key);
    REQUIRE(key->Write("Binary4", REG_BINARY, std::string("\x07\0\0\0", 4)));
    REQUIRE(key->Write("Binary3", REG_BINARY, std::string("\x07\0\0", 3)));
    REQUIRE(key->Write("Expand", REG_EXPAND_SZ, std::string("x\0", 2)));
    REQUIRE(key->WriteString("Long", std::string(MAX_PATH, 'x')));
    CHECK(installer::ReadStateDword("Binary4") == 7u);
    CHECK_FALSE(installer::ReadStateDword("Binary3"));
    CHECK_FALSE(installer::ReadStateString("Expand"));
    CHECK_FALSE(installer::ReadStateString("Long"));
    CHECK(installer::ReadStateString("Long", MAX_PATH + 1) == std::string(MAX_PATH, 'x'));

    CHECK(installer::DeleteState(installer::kRoundValue));
    CHECK_FALSE(installer::ReadStateDword(installer::kRoundValue));
    CHECK(installer::DeleteState());
    CHECK_FALSE(test::KeyExists(HKEY_CURRENT_USER, installer::kStateKey));
}

TEST_CASE("the resume line quotes the program and keeps every argument of this run whole") {
    const struct {
        const char* command_line;
        bool add_resumed;
        bool add_no_interaction;
        std::string line;
    } cases[] = {
        {R"("C:\My Pkg\p.exe" /qb /l:"C:\My Logs\x.log")", true, false, R"("C:\P\p.exe" /qb /l:"C:\My Logs\x.log" /z)"},
        {"p.exe\t /x", false, true, R"("C:\P\p.exe" /x /nosp)"},
        {R"("C:\unclosed)", true, true, R"("C:\P\p.exe"  /z /nosp)"},
        {"p.exe", false, false, R"("C:\P\p.exe" )"},
    };
    for (const auto& c : cases) {
        CAPTURE(c.command_line);
        CHECK(installer::ResumeCommandLine("C:\\P\\p.exe", c.command_line, c.add_resumed, c.add_no_interaction) ==
              c.line);
    }
    const std::string long_tail(2000, 'a');
    CHECK(installer::ResumeCommandLine("C:\\P\\p.exe", "p.exe /l:" + long_tail, false, false).ends_with(long_tail));
}

TEST_CASE("the resume entry goes to the restart component when its key is there, else to RunOnce") {
    win32::DeleteKeyTree(HKEY_LOCAL_MACHINE, installer::kRestartKey);
    test::ScopedKey run_once(HKEY_CURRENT_USER, installer::kRunOnceKey);
    REQUIRE(installer::RegisterResume(true, false));
    const auto line = run_once.ReadString(installer::kResumeEntry);
    REQUIRE(line);
    CHECK(line->starts_with("\""));
    CHECK(line->ends_with(" /z"));
    REQUIRE(installer::UnregisterResume());
    CHECK_FALSE(run_once.ReadString(installer::kResumeEntry));

    test::ScopedKey restart(HKEY_LOCAL_MACHINE, installer::kRestartKey);
    REQUIRE(installer::RegisterResume(true, true));
    CHECK(restart.ReadDword(installer::kRestartValue) == 1u);
    CHECK_FALSE(run_once.ReadString(installer::kResumeEntry));
    REQUIRE(installer::UnregisterResume());
    CHECK(restart.ReadDword(installer::kRestartValue) == 0u);
}

TEST_CASE("a resumed run waits the stored delay, at most five minutes") {
    CHECK(installer::ResumeDelay(std::nullopt) == 15'000);
    CHECK(installer::ResumeDelay(0) == 0);
    CHECK(installer::ResumeDelay(400'000) == 300'000);
    CHECK(installer::ResumeDelay(1'234) == 1'234);
}

TEST_CASE("the cursor hands out the entries of its round for this platform and stores every move") {
    const FreshState state;
    const std::vector<installer::TocEntry> entries = {
        Entry(flags::InInstallRound | flags::ForWindowsNT),                           // 0
        Entry(flags::InInstallRound | flags::ForWindows9x),                           // 1: other family
        Entry(flags::InSetupRound | flags::ForWindowsNT),                             // 2: other round
        Entry(flags::InInstallRound | flags::ForWindowsNT | flags::InstallerEngine),  // 3: engine not needed
        Entry(flags::InInstallRound | flags::InRollbackRound | flags::ForWindowsNT),  // 4
    };
    installer::InstallCursor cursor(0, 0);
    cursor.SetRound(2);
    CHECK(installer::ReadStateDword(installer::kStepValue) == 0u);

    std::vector<uint32_t> waited;
    const auto wait = [&](uint32_t index) {
        waited.push_back(index);
        return index != 4;
    };
    auto first = cursor.NextEntry(entries, true, false, wait);
    REQUIRE(first);
    CHECK(first->index == 0);
    CHECK(first->extracted);
    auto second = cursor.NextEntry(entries, true, false, wait);
    REQUIRE(second);
    CHECK(second->index == 4);
    CHECK_FALSE(second->extracted);
    CHECK(cursor.IsLastEntry(entries.size()));
    CHECK_FALSE(cursor.NextEntry(entries, true, false, wait));
    CHECK(waited == std::vector<uint32_t>{0, 4});
    CHECK(installer::InstallCursor::Load().Round() == 2);
    CHECK(installer::InstallCursor::Load().Step() == 5);

    // With the engine needed, its entry is handed out too; on 9x only the 9x entry.
    installer::InstallCursor engine(2, 1);
    CHECK(engine.NextEntry(entries, true, true, wait)->index == 3);
    installer::InstallCursor nine_x(2, 0);
    CHECK(nine_x.NextEntry(entries, false, false, wait)->index == 1);

    // Stepping back lands on the previous entry of the round.
    installer::InstallCursor back(2, 5);
    back.StepBack(entries);
    CHECK(back.Step() == 4);
    back.StepBack(entries);
    CHECK(back.Step() == 3);
    CHECK(installer::ReadStateDword(installer::kStepValue) == 3u);
    installer::InstallCursor rollback(3, 4);
    rollback.StepBack(entries);
    CHECK(rollback.Step() == 0);
}

TEST_CASE("a stored cursor is loaded, and none gives round 0 at step 0") {
    const FreshState state;
    CHECK(installer::InstallCursor::Load().Round() == 0);
    CHECK(installer::InstallCursor::Load().Step() == 0);
    installer::WriteStateDword(installer::kRoundValue, 3);
    CHECK(installer::InstallCursor::Load().Round() == 3);
    CHECK(installer::InstallCursor::Load().Step() == 0);
    installer::WriteStateDword(installer::kStepValue, 7);
    CHECK(installer::InstallCursor::Load().Step() == 7);
}

TEST_CASE("the reboot flags are scanned over the Install round of this platform") {
    const struct {
        std::vector<uint32_t> entries;
        bool nt;
        bool handles;
    } cases[] = {
        {{flags::InInstallRound | flags::ForWindowsNT}, true, false},
        {{flags::InInstallRound | flags::ForWindowsNT | flags::OwnRebootNT}, true, true},
        {{flags::InInstallRound | flags::ForWindowsNT | flags::OwnReboot9x}, true, false},
        {{flags::InSetupRound | flags::ForWindowsNT | flags::OwnRebootNT}, true, false},
        {{flags::InInstallRound | flags::ForWindowsNT | flags::RebootAfterNT,
          flags::InInstallRound | flags::ForWindowsNT | flags::OwnRebootNT},
         true,
         false},
        {{flags::InInstallRound | flags::ForWindowsNT | flags::OwnRebootNT,
          flags::InInstallRound | flags::ForWindowsNT | flags::RebootAfterNT},
         true,
         false},
        {{flags::InInstallRound | flags::ForWindows9x | flags::OwnReboot9x,
          flags::InInstallRound | flags::ForWindowsNT | flags::RebootAfterNT},
         false,
         true},
    };
    for (const auto& c : cases) {
        CAPTURE(c.entries.size());
        CAPTURE(c.nt);
        std::vector<installer::TocEntry> entries;
        for (const uint32_t bits : c.entries) entries.push_back(Entry(bits));
        CHECK(installer::ScanRebootFlags(entries, c.nt) == c.handles);
    }
}

TEST_CASE("an installed product of the Install round is found whatever the case of its code") {
    auto with_code = Entry(flags::InInstallRound | flags::MsiPackage | flags::ForWindows9x);
    with_code.SetProductCode(L"{1A2B3C4D-5E6F-7A8B-9C0D-E1F2A3B4C5D6}");
    auto setup_only = with_code;
    setup_only.flags = flags::InSetupRound | flags::MsiPackage | flags::ForWindowsNT;
    const std::vector<std::string> installed = {"{1a2b3c4d-5e6f-7a8b-9c0d-e1f2a3b4c5d6}"};
    CHECK(installer::AnyProductAmong({with_code}, installed));
    CHECK_FALSE(installer::AnyProductAmong({setup_only}, installed));
    CHECK_FALSE(installer::AnyProductAmong({Entry(flags::InInstallRound | flags::MsiPackage)}, installed));
    CHECK_FALSE(installer::AnyProductAmong({with_code}, {}));
}

TEST_CASE("the option file is seeded with the package's four texts once, and a resumed run keeps what it holds") {
    const test::TempFolder folder;
    const std::string path = folder / "sp_inopt.ini";
    const auto read = [&](const char* key) {
        char value[64] = "";
        GetPrivateProfileStringA("AllProducts", key, "?", value, sizeof value, path.c_str());
        return std::string(value);
    };
    installer::PackageOptions options{};
    wcscpy(options.UserName, L"Ann Example");
    wcscpy(options.HelpLink, L"http://help.example/");
    wcscpy(options.SolutionName, L"Sample");
    REQUIRE(installer::SeedOptionFile(folder.Path(), options));
    CHECK(read("USERNAME") == "Ann Example");
    CHECK(read("COMPANYNAME") == "");
    CHECK(read("ARPHELPLINK") == "http://help.example/");
    CHECK(read("SOLUTIONNAME") == "Sample");
    const std::string bytes = test::FileBytes(path);
    CHECK(bytes.find("USERNAME") < bytes.find("COMPANYNAME"));
    CHECK(bytes.find("COMPANYNAME") < bytes.find("ARPHELPLINK"));
    CHECK(bytes.find("ARPHELPLINK") < bytes.find("SOLUTIONNAME"));

    // What a package wrote stays.
    REQUIRE(WritePrivateProfileStringA("ALLPRODUCTS", "USERNAME", "Changed", path.c_str()));
    wcscpy(options.UserName, L"Other");
    CHECK_FALSE(installer::SeedOptionFile(folder.Path(), options));
    CHECK(read("USERNAME") == "Changed");
}
