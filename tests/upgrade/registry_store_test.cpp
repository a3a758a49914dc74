// The NT family's store of pending reboot operations, whose key keeps an access list, through a whole uninstall
// and through the stages of ExamineLockedFileOps.
#include <algorithm>
#include <optional>

#include "tests/support/replaced_import.h"

#include "tests/upgrade/oldsweep_library.h"
#include "tests/upgrade/pending_stores.h"
#include "tests/upgrade/staging.h"
#include "win32/text.h"

using test::Joined;
using test::Multi;
using test::RenameValue;
using test::Strings;

namespace {

constexpr char kNewTarget[] = "C:\\New Product";
// The flag of ExamineLockedFileOps that picks this store.
constexpr int kRegistryStore = 0;
// Nobody may read the key, while anybody may still give it another list.
constexpr char kReadDenied[] = "D:(D;;KR;;;WD)(A;;KA;;;WD)";

bool Has(const test::Names& lines, const std::string& line) {
    CAPTURE(line);
    return std::ranges::find(lines, line) != lines.end();
}

Strings DeleteOf(const std::string& path) { return {L"\\??\\" + win32::ToWide(path), L""}; }

LONG OpenForQuery() {
    HKEY key = nullptr;
    const LONG result = RegOpenKeyExA(HKEY_LOCAL_MACHINE, test::kSessionManagerKey, 0, KEY_QUERY_VALUE, &key);
    if (result == ERROR_SUCCESS) RegCloseKey(key);
    return result;
}

// Detects the staged product and uninstalls it, with the library's log.
test::Names Uninstall() {
    const test::LogFolder logs;
    {
        const test::Oldsweep library;
        REQUIRE(library.DetectInstallations() == 1);
        CHECK(library.UninstallProduct(0, kNewTarget) == OSW_UNINSTALL_DONE);
    }
    return logs.Lines();
}

}  // namespace

// A staged product whose uninstaller adds a delete of its own for the next start, beside another program's that is
// pending already; each file is there.
struct TwoPendingDeletes {
    test::StagedQrn product{test::StagedQrnOptions::OfType(2)};
    test::TempFolder folder;
    std::string theirs = folder / "theirs.tmp";
    std::string own = folder / "own.tmp";

    TwoPendingDeletes() {
        test::PutFile(theirs);
        test::PutFile(own);
        RenameValue::Put(Multi(DeleteOf(theirs)));
    }

    // After an uninstall that could not read the store: both deletes still wait for the restart, as the uninstaller
    // left them, and the log says why nothing was carried out.
    void CheckLeftAsTheyAre(const test::Names& lines) const {
        CHECK(test::Exists(theirs));
        CHECK(test::Exists(own));
        CHECK(RenameValue::Get() == Multi(Joined({DeleteOf(theirs), DeleteOf(own)})));
        CHECK(Has(lines, "Error opening " + std::string(test::kSessionManagerKey)));
        CHECK(Has(lines, "The pending file operations could not be read: they are left as they are"));
        CHECK_FALSE(Has(lines, "ResolveLockedFileOps()"));
        CHECK_FALSE(Has(lines, "SaveLockedFileOps()"));
    }
};

TEST_CASE("a Session Manager key that cannot be read before the uninstaller leaves every pending operation as it is") {
    const TwoPendingDeletes pending;
    const test::SessionManagerAccess denied(kReadDenied);
    REQUIRE(OpenForQuery() == ERROR_ACCESS_DENIED);
    const test::OldProgramScript script(
        {"keyaccess\t" + std::string(test::kSessionManagerKey) + '\t' + denied.Own(), "reboot-delete\t" + pending.own});
    const test::Names lines = Uninstall();

    CHECK(script.Runs().size() == 1);
    REQUIRE(OpenForQuery() == ERROR_SUCCESS);
    pending.CheckLeftAsTheyAre(lines);
    CHECK(Has(lines, "LoadLockedFileOps() returned 0"));
    CHECK_FALSE(Has(lines, "No Session Manager key: " + std::string(test::kSessionManagerKey)));
}

TEST_CASE("a Session Manager key that cannot be read after the uninstaller leaves every pending operation as it is") {
    const TwoPendingDeletes pending;
    test::Names lines;
    {
        const test::SessionManagerAccess kept;
        const test::OldProgramScript script(
            {"reboot-delete\t" + pending.own,
             "keyaccess\t" + std::string(test::kSessionManagerKey) + '\t' + kReadDenied});
        lines = Uninstall();
        CHECK(OpenForQuery() == ERROR_ACCESS_DENIED);
    }
    pending.CheckLeftAsTheyAre(lines);
}

TEST_CASE(
    "through an uninstall the value loses only the uninstaller's done operations, and keeps what it cannot read") {
    const test::TempFolder folder;
    const std::string theirs = folder / "theirs.tmp", own = folder / "own.tmp";
    const struct {
        std::string name;
        Strings value;
        // Whether the uninstaller's own delete can be seen, and so is carried out now.
        bool own_done;
    } cases[] = {
        {"another program's delete stays", DeleteOf(theirs), true},
        // The uninstaller's delete comes after the entry that is not read, so it waits for the restart.
        {"a rename without its \"!\" in the middle, and all after it, stay byte for byte",
         Joined(
             {DeleteOf(theirs), {L"\\??\\C:\\other\\a.dll", L"\\??\\C:\\other\\b.dll"}, DeleteOf("C:\\other\\c.tmp")}),
         false},
        {"a name without \"\\??\\\" in the middle, and all after it, stay byte for byte",
         Joined({DeleteOf(theirs), {L"C:\\other\\plain.tmp", L""}, DeleteOf("C:\\other\\c.tmp")}), false},
    };
    for (const auto& c : cases) {
        CAPTURE(c.name);
        const test::StagedQrn product(test::StagedQrnOptions::OfType(2));
        test::PutFile(theirs);
        test::PutFile(own);
        RenameValue::Put(Multi(c.value));
        const test::OldProgramScript script({"reboot-delete\t" + own});
        const test::Names lines = Uninstall();

        CHECK(test::Exists(theirs));
        CHECK(test::Exists(own) == !c.own_done);
        CHECK(RenameValue::Get() == Multi(c.own_done ? c.value : Joined({c.value, DeleteOf(own)})));
        CHECK(Has(lines, c.own_done ? "1 New File Operations:" : "0 New File Operations:"));
        // The value was written back, not merely left alone.
        const test::Names written = test::StepLines(lines, "SaveLockedFileOps()");
        CHECK(std::ranges::any_of(written,
                                  [](const std::string& line) { return line.starts_with("Buffer Size Correct"); }));
        CHECK(written.back() == "SaveLockedFileOps() returned 1");
    }
}

TEST_CASE("a store that exists but cannot be read at the snapshot of ExamineLockedFileOps leaves every op as it is") {
    enum Failure { kKeyDenied, kSizeRefused, kReadRefused };
    const std::string key = test::kSessionManagerKey;
    const test::Names value_unread = {"LoadLockedFileOps()", "Found Session Manager key: " + key,
                                      "An error occured trying to query the PendingFileRenameOperations value",
                                      "LoadLockedFileOps() returned 0"};
    const struct {
        std::string name;
        Failure failure;
        test::Names reading;  // What the reading logs.
    } cases[] = {
        {"a key whose access list denies the query",
         kKeyDenied,
         {"LoadLockedFileOps()", "Error opening " + key, "LoadLockedFileOps() returned 0"}},
        // A key that opened for the query answers it here: these two take a replaced call.
        {"a value whose size cannot be asked", kSizeRefused, value_unread},
        {"a value that cannot be read", kReadRefused, value_unread},
    };
    const test::TempFolder folder;
    const std::string theirs = folder / "theirs.tmp", added = folder / "added.tmp";
    for (const auto& c : cases) {
        CAPTURE(c.name);
        test::PutFile(theirs);
        test::PutFile(added);
        const Strings before = DeleteOf(theirs);
        const std::wstring after = Multi(Joined({before, DeleteOf(added)}));
        RenameValue::Put(Multi(before));
        const test::LogFolder logs;
        {
            const test::Oldsweep library;
            {
                std::optional<test::SessionManagerAccess> denied;
                if (c.failure == kKeyDenied) {
                    denied.emplace(kReadDenied);
                    REQUIRE(OpenForQuery() == ERROR_ACCESS_DENIED);
                }
                const test::ReplacedImport refuse(
                    library.Get(), "RegQueryValueExW", RegQueryValueExW,
                    [&](HKEY opened, const wchar_t* name, DWORD* reserved, DWORD* type, BYTE* data,
                        DWORD* size) -> LONG {
                        if ((c.failure == kSizeRefused && !data) || (c.failure == kReadRefused && data)) {
                            return ERROR_ACCESS_DENIED;
                        }
                        return RegQueryValueExW(opened, name, reserved, type, data, size);
                    });
                CHECK(library.ExamineLockedFileOps(kRegistryStore, 0) == 1);
            }
            RenameValue::Put(after);
            CHECK(library.ExamineLockedFileOps(kRegistryStore, 1) == 1);
            CHECK(library.ExamineLockedFileOps(kRegistryStore, 2) == 1);
        }
        CHECK(test::Exists(theirs));
        CHECK(test::Exists(added));
        CHECK(RenameValue::Get() == after);
        const test::Names lines = logs.Lines();
        CHECK(test::StepLines(lines, "LoadLockedFileOps()") == c.reading);
        CHECK_FALSE(Has(lines, "ResolveLockedFileOps()"));
        CHECK_FALSE(Has(lines, "SaveLockedFileOps()"));
    }
}

TEST_CASE("a key that denies writing at the write-back answers 0 and leaves the value as it was") {
    const test::TempFolder folder;
    const std::string gone = folder / "gone.tmp";
    test::PutFile(gone);
    const std::wstring after = Multi(Joined({DeleteOf("C:\\theirs.tmp"), DeleteOf(gone)}));
    RenameValue::Put(Multi(DeleteOf("C:\\theirs.tmp")));
    const test::LogFolder logs;
    {
        const test::Oldsweep library;
        CHECK(library.ExamineLockedFileOps(kRegistryStore, 0) == 1);
        RenameValue::Put(after);
        CHECK(library.ExamineLockedFileOps(kRegistryStore, 1) == 1);
        const test::SessionManagerAccess denied("D:(D;;KW;;;WD)(A;;KA;;;WD)");
        CHECK(library.ExamineLockedFileOps(kRegistryStore, 2) == 1);
    }
    CHECK_FALSE(test::Exists(gone));
    CHECK(RenameValue::Get() == after);
    CHECK(test::StepLines(logs.Lines(), "SaveLockedFileOps()") ==
          test::Names{"SaveLockedFileOps()", "Error opening " + std::string(test::kSessionManagerKey),
                      "SaveLockedFileOps() returned 0"});
}
