#include <algorithm>

#include "tests/support/replaced_import.h"
#include "tests/upgrade/oldsweep_library.h"
#include "tests/upgrade/pending_stores.h"
#include "win32/file.h"
#include "win32/folder.h"
#include "win32/os.h"

using test::Joined;
using test::LockedFile;
using test::Multi;
using test::RenameValue;
using test::Strings;

namespace {

enum Store { kRegistry = 0, kWininit = 1 };

// The three stages around an "uninstall" that `uninstall` plays, for a log that the caller keeps.
template <typename Uninstall>
void RunStagesLogged(Store store, Uninstall uninstall) {
    const test::Oldsweep library;
    CHECK(library.ExamineLockedFileOps(store, 0) == 1);
    uninstall();
    CHECK(library.ExamineLockedFileOps(store, 1) == 1);
    CHECK(library.ExamineLockedFileOps(store, 2) == 1);
}

// The three stages around an "uninstall" that `uninstall` plays.
template <typename Uninstall>
test::Names RunStages(Store store, Uninstall uninstall) {
    const test::LogFolder logs;
    RunStagesLogged(store, uninstall);
    return logs.Lines();
}

// The NT family from Windows 2000 on, where the value is written as UTF-16 text.
bool WritesUnicode() { return win32::IsNtFamily() && win32::OsVersion().dwMajorVersion >= 5; }

bool Has(const test::Names& lines, const std::string& line) {
    CAPTURE(line);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace

TEST_CASE("the registry store: new ops are carried out, and every other entry comes back as it was") {
    const test::TempFolder folder;
    const std::string gone = folder / "gone.tmp", locked = folder / "locked.tmp", source = folder / "new.dll";
    const std::string copy = folder / "copy.dll", read_only = folder / "ro.tmp";
    test::PutFile(gone);
    test::PutFile(locked);
    test::PutFile(source, "new");
    test::PutFile(read_only);
    SetFileAttributesA(read_only.c_str(), FILE_ATTRIBUTE_READONLY);
    const LockedFile lock(locked);
    const std::wstring wide = WritesUnicode() ? L"C:\\\x4E2D\\a.dll" : L"C:\\other\\a.dll";

    const auto delete_of = [](const std::string& path) { return Strings{L"\\??\\" + win32::ToWide(path), L""}; };
    const Strings before = {L"\\??\\" + wide, L"", L"\\??\\C:\\old\\b.dll", L"!\\??\\C:\\old\\c.dll"};
    // A rename without "!" is no form that is read: it and what follows stay as they are.
    const Strings unread = {L"\\??\\C:\\x.dll", L"\\??\\C:\\y.dll"};
    RenameValue::Put(Multi(before));
    const test::Names lines = RunStages(kRegistry, [&] {
        RenameValue::Put(Multi(Joined({before,
                                       delete_of(gone),
                                       delete_of(locked),
                                       {L"\\??\\" + win32::ToWide(source), L"!\\??\\" + win32::ToWide(copy)},
                                       delete_of(read_only),
                                       unread})));
    });

    CHECK_FALSE(test::Exists(gone));
    CHECK_FALSE(test::Exists(read_only));
    CHECK(test::Exists(locked));
    CHECK(test::FileBytes(copy) == "new");
    CHECK(test::Exists(source));
    CHECK(RenameValue::Get() == Multi(Joined({before, delete_of(locked), unread})));
    CHECK(Has(lines, "4 New File Operations:"));
    CHECK(Has(lines, "FileOp3: Delete " + gone + " [Completed, Removed]"));
    CHECK(Has(lines, "FileOp4: Delete " + locked + " [Still Locked]"));
    CHECK(Has(lines, "FileOp5: Copy " + source + " -> " + copy + " [Completed, Removed]"));
    CHECK(Has(lines, "FileOp6: Delete " + read_only + " [Completed, Removed][ReadOnly Cleared]"));
    CHECK(Has(lines, "Error in PendingFileRenameOperations format: \\??\\C:\\y.dll"));
}

TEST_CASE("the registry store: when every op is done the value goes, and without a value nothing is written") {
    const test::TempFolder folder;
    RenameValue::Delete();
    RunStages(kRegistry, [&] { RenameValue::Put(Multi({L"\\??\\" + win32::ToWide(folder / "absent"), L""})); });
    CHECK_FALSE(RenameValue::Exists());

    const test::Names lines = RunStages(kRegistry, [] {});
    CHECK_FALSE(RenameValue::Exists());
    CHECK(Has(lines, "No PendingFileRenameOperations value"));
    CHECK(Has(lines, "No locked file operations. Should PendingFileRenameOperations value be deleted?"));
}

TEST_CASE("WININIT.INI: done lines go, a NUL-like key is no delete, and the rest of the file stays in place") {
    const test::TempFolder folder;
    const std::string x = folder / "X.DLL", y = folder / "Y", z = folder / "Z.DLL", locked = folder / "L.DLL";
    test::PutFile(x);
    test::PutFile(y, "kept");
    test::PutFile(z);
    test::PutFile(locked);
    const LockedFile lock(locked);
    const std::string head = "; written by hand\r\n[Settings]\r\nA=1\r\n[rename]\r\nNULFILE=" + y + "\r\n";
    const std::string tail = "[Later]\r\nB=2";
    test::Wininit::Put(head + "NUL=C:\\OLD.DLL\r\n" + tail);

    RunStages(kWininit, [&] {
        test::Wininit::Put(head + "NUL=C:\\OLD.DLL\r\nnul=" + x + "\r\nNUL=" + locked + "\r\n" + tail +
                           "\r\n[rename]\r\nNUL=" + z);
    });

    CHECK_FALSE(test::Exists(x));
    CHECK_FALSE(test::Exists(z));
    CHECK(test::FileBytes(y) == "kept");
    CHECK(test::Wininit::Get() == head + "NUL=C:\\OLD.DLL\r\nNUL=" + locked + "\r\n" + tail + "\r\n");
}

TEST_CASE("WININIT.INI: a file that cannot be replaced, or a snapshot that cannot be read, is left as it was") {
    const test::TempFolder folder;
    const std::string x = folder / "X.DLL";
    test::PutFile(x);
    const std::string text = "[rename]\r\nNUL=" + x + "\r\n";

    SUBCASE("the write fails") {
        test::Wininit::Put("");
        RunStages(kWininit, [&] {
            test::Wininit::Put(text);
            SetFileAttributesA(test::Wininit::Path().c_str(), FILE_ATTRIBUTE_READONLY);
        });
        SetFileAttributesA(test::Wininit::Path().c_str(), FILE_ATTRIBUTE_NORMAL);
        CHECK(test::Wininit::Get() == text);
    }
    SUBCASE("the snapshot fails") {
        test::Wininit::Put("[rename]\r\n");
        const test::LogFolder logs;
        {
            const test::Oldsweep library;
            {
                const LockedFile lock(test::Wininit::Path());
                library.ExamineLockedFileOps(kWininit, 0);
            }
            test::Wininit::Put(text);
            library.ExamineLockedFileOps(kWininit, 1);
            library.ExamineLockedFileOps(kWininit, 2);
        }
        CHECK(test::Exists(x));
        CHECK(test::Wininit::Get() == text);
        CHECK(Has(logs.Lines(), "LoadLockedFileOps() returned 0"));
    }
}

TEST_CASE("WININIT.INI: when every op is done and nothing else is left, the file and its copy go") {
    const test::TempFolder folder;
    test::Wininit::Put("");
    RunStages(kWininit, [&] { test::Wininit::Put("[Rename]\r\nNUL=" + (folder / "absent") + "\r\n"); });
    CHECK_FALSE(test::Exists(test::Wininit::Path()));
    CHECK_FALSE(test::Exists(win32::WindowsFolder() + "\\WinInit.000"));
}

TEST_CASE("WININIT.INI of 0 bytes answers 0, yet holds no ops, so what the uninstall adds is still carried out") {
    const test::TempFolder folder;
    const std::string x = folder / "X.DLL";
    test::PutFile(x);
    test::PutFile(test::Wininit::Path(), "");
    const test::Names lines = RunStages(kWininit, [&] { test::Wininit::Put("[rename]\r\nNUL=" + x + "\r\n"); });
    CHECK(test::StepLines(lines, "LoadLockedFileOps()") ==
          test::Names{"LoadLockedFileOps()", "Found " + test::Wininit::Path(), "LoadLockedFileOps() returned 0"});
    CHECK_FALSE(test::Exists(x));
    CHECK_FALSE(test::Wininit::Exists());
}

TEST_CASE("the registry store: a write-back logs the key only when it is missing") {
    const test::TempFolder folder;
    const std::string gone = folder / "gone.tmp";
    const std::string type_line = win32::OsVersion().dwMajorVersion >= 5
                                      ? "Windows 2000 -- Using REG_MULTI_SZ for PendingFileRenameOperations"
                                      : "Pre-Windows 2000 -- Using REG_BINARY for PendingFileRenameOperations";
    const auto write_back = [](const test::Names& lines) { return test::StepLines(lines, "SaveLockedFileOps()"); };

    RenameValue::Put(Multi({L"\\??\\C:\\theirs.tmp", L""}));
    const test::Names lines = RunStages(kRegistry, [&] {
        RenameValue::Put(Multi({L"\\??\\C:\\theirs.tmp", L"", L"\\??\\" + win32::ToWide(gone), L""}));
    });
    CHECK(write_back(lines) == test::Names{"SaveLockedFileOps()", "\\??\\C:\\theirs.tmp000",
                                           "Buffer Size Correct: pch - pBuf = 20 == 20 Bytes", type_line,
                                           "SaveLockedFileOps() returned 1"});
    // Reading says so.
    CHECK(test::StepLines(lines, "LoadLockedFileOps()")[1] ==
          "Found Session Manager key: SYSTEM\\CurrentControlSet\\Control\\Session Manager");
    CHECK(write_back(RunStages(kRegistry, [] { RenameValue::Delete(); })) ==
          test::Names{"SaveLockedFileOps()",
                      "No locked file operations. Should PendingFileRenameOperations value be deleted?",
                      "SaveLockedFileOps() returned 1"});
    CHECK(write_back(RunStages(kRegistry,
                               [&] {
                                   RenameValue::Put(Multi({L"\\??\\" + win32::ToWide(gone), L""}));
                               })) ==
          test::Names{"SaveLockedFileOps()",
                      "All locked file operations have been discarded. PendingFileRenameOperations value deleted",
                      "SaveLockedFileOps() returned 1"});
    CHECK_FALSE(RenameValue::Exists());
}

TEST_CASE("stage 1 without a snapshot takes every op as new, and carries out what it can") {
    const test::TempFolder folder;
    const std::string x = folder / "X.DLL";
    test::PutFile(x);
    test::Wininit::Put("[rename]\r\nNUL=" + x + "\r\n");
    {
        const test::Oldsweep library;
        library.ExamineLockedFileOps(kWininit, 1);
        library.ExamineLockedFileOps(kWininit, 2);
    }
    CHECK_FALSE(test::Exists(x));
    CHECK_FALSE(test::Wininit::Exists());
}

TEST_CASE("a write-back without stage 1 writes the snapshot back whole, and other stages do nothing") {
    const test::TempFolder folder;
    const std::string x = folder / "X.DLL";
    test::PutFile(x);
    const std::string text = "[rename]\r\nNUL=" + x + "\r\nC:\\B=C:\\A";
    test::Wininit::Put(text);
    {
        const test::Oldsweep library;
        library.ExamineLockedFileOps(kWininit, 0);
        library.ExamineLockedFileOps(kWininit, 7);
        library.ExamineLockedFileOps(kWininit, 2);
    }
    CHECK(test::Exists(x));
    CHECK(test::Wininit::Get() == text);
}

TEST_CASE("a registry write-back that fails answers 0 and leaves the value as it was") {
    const test::TempFolder folder;
    const std::string gone = folder / "gone.tmp";
    test::PutFile(gone);
    RenameValue::Put(Multi({L"\\??\\C:\\theirs.tmp", L""}));
    const test::LogFolder logs;
    {
        const test::Oldsweep library;
        library.ExamineLockedFileOps(kRegistry, 0);
        RenameValue::Put(Multi(Joined({{L"\\??\\C:\\theirs.tmp", L""}, {L"\\??\\" + win32::ToWide(gone), L""}})));
        library.ExamineLockedFileOps(kRegistry, 1);
        const auto refuse = [](auto...) -> LONG { return ERROR_ACCESS_DENIED; };
        const test::ReplacedImport wide(library.Get(), "RegSetValueExW", RegSetValueExW, refuse);
        const test::ReplacedImport narrow(library.Get(), "RegSetValueExA", RegSetValueExA, refuse);
        library.ExamineLockedFileOps(kRegistry, 2);
    }
    CHECK_FALSE(test::Exists(gone));
    CHECK(RenameValue::Get() ==
          Multi(Joined({{L"\\??\\C:\\theirs.tmp", L""}, {L"\\??\\" + win32::ToWide(gone), L""}})));
    CHECK(Has(logs.Lines(), "SaveLockedFileOps() returned 0"));
}

TEST_CASE("a name beyond ASCII comes back as it was, or the value stays whole where it cannot") {
    const test::TempFolder folder;
    // Windows 9x keeps the registry in the ANSI code page, so a name there is one of its characters.
    const std::wstring name = win32::IsNtFamily() ? L"\\??\\C:\\\x4E2D.dll" : L"\\??\\C:\\\xE9t\xE9.dll";
    RenameValue::Put(Multi({name, L""}));
    const std::wstring with_new = Multi(Joined({{name, L""}, {L"\\??\\" + win32::ToWide(folder / "absent"), L""}}));
    const test::LogFolder logs;
    RunStagesLogged(kRegistry, [&] { RenameValue::Put(with_new); });
    if (!win32::IsNtFamily() || WritesUnicode()) {
        CHECK(RenameValue::Get() == Multi({name, L""}));
    } else {
        CHECK(RenameValue::Get() == with_new);
        CHECK(Has(logs.Lines(), "PendingFileRenameOperations left as it was: a name does not fit the ANSI code page"));
    }
}

TEST_CASE(
    "a new op is carried out only by its own name, and one that the code page cannot hold waits for the restart") {
    const test::TempFolder folder;
    const std::string bystander = folder / "a.tmp";
    test::PutFile(bystander);
    // On the NT family the name holds a letter that the code page lacks; Windows 9x keeps names in the code page.
    const std::wstring name = win32::ToWide(folder.Path()) + (win32::IsNtFamily() ? L"\\\x0101.tmp" : L"\\\xE9.tmp");
    {
        const win32::Handle file(
            CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        REQUIRE(static_cast<bool>(file));
    }
    const std::string copy = folder / "copy.tmp";
    const std::wstring value =
        Multi(Joined({{L"\\??\\" + name, L"!\\??\\" + win32::ToWide(copy)}, {L"\\??\\" + name, L""}}));
    RenameValue::Delete();
    const test::Names lines = RunStages(kRegistry, [&] { RenameValue::Put(value); });
    CHECK(test::Exists(bystander));
    const bool exists = GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES;
    CHECK(exists == win32::IsNtFamily());
    CHECK(test::Exists(copy) == !win32::IsNtFamily());
    CHECK(RenameValue::Get() == (win32::IsNtFamily() ? value : L""));
    if (win32::IsNtFamily()) {
        const std::string source = win32::ToAnsi(name);
        CHECK(Has(lines, "FileOp1: Copy " + source + " -> " + copy + " [Still Locked]"));
        CHECK(Has(lines, "FileOp2: Delete " + source + " [Still Locked]"));
    }
}
