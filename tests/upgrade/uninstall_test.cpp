#include <algorithm>
#include <string_view>

#include "tests/support/replaced_import.h"
#include "tests/upgrade/oldsweep_library.h"
#include "tests/upgrade/pending_stores.h"
#include "tests/upgrade/staging.h"
#include "win32/folder.h"
#include "win32/path.h"
#include "win32/registry.h"

namespace {

constexpr char kNewTarget[] = "C:\\New Product";

// A line of the old uninstaller's script.
std::string Verb(const std::string& verb, const std::string& first, const std::string& second = "") {
    return verb + '\t' + first + (second.empty() ? "" : '\t' + second);
}

bool Has(const test::Names& lines, const std::string& line) {
    CAPTURE(line);
    return std::ranges::find(lines, line) != lines.end();
}

std::optional<DWORD> SilentUninstall() {
    return win32::ReadRegistryDword(HKEY_LOCAL_MACHINE, test::OnNt() ? test::kQrnNtKey : test::kQrnKey,
                                    "Silent Uninstall");
}

// The library built with a remover to carry, which is the stand-in for old programs.
struct CarryingOldsweep : test::Oldsweep {
    CarryingOldsweep() : Oldsweep(test::FixturePath("OldsweepCarried.dll")) {}
};

}  // namespace

TEST_CASE("the stub's command runs silent, and what it leaves is cleaned up while others' operations stay") {
    const test::StagedQrn product(test::StagedQrnOptions::OfType(2));
    const test::TempFolder folder;
    const std::string theirs = folder / "theirs.tmp", locked_by_it = folder / "left.tmp";
    const std::string shared = product.Folder() + "\\Veltrano\\shared.dll";
    test::PutFile(theirs);
    test::PutFile(locked_by_it);
    test::PutFile(shared);
    const test::ScopedKey shared_dlls(HKEY_LOCAL_MACHINE, test::kSharedDllsKey);
    REQUIRE(shared_dlls.WriteDword(shared.c_str(), 1));
    test::Wininit::Put(test::OnNt() ? "" : "[rename]\r\nNUL=" + theirs + "\r\n");
    test::RenameValue::Delete();
    if (test::OnNt()) test::RenameValue::Put(test::Multi({L"\\??\\" + win32::ToWide(theirs), L""}));
    // However old the stub is, its work is done here.
    test::SetLastWriteDate(product.Folder() + "\\QRNUSTUB.EXE", 1998, 12, 5);

    // Its exit code says nothing that the clean-up relies on.
    const test::OldProgramScript script({test::UninstallerRebootDelete(locked_by_it),
                                         Verb("setdword", test::kSharedDllsKey, shared) + "\t0", Verb("exit", "3")});
    const test::LogFolder logs;
    {
        const test::Oldsweep library;
        REQUIRE(library.DetectInstallations() == 1);
        CHECK(library.UninstallProduct(0, kNewTarget) == OSW_UNINSTALL_DONE);
    }
    CHECK(script.Runs() ==
          test::Names{win32::WindowsFolder() + '|' + win32::Quote(product.Folder() + "\\UNINST.EXE") + " -a -y"});
    CHECK(SilentUninstall() == DWORD{1});
    CHECK_FALSE(test::Exists(locked_by_it));
    CHECK(test::Exists(theirs));
    CHECK_FALSE(test::Exists(shared));
    CHECK_FALSE(shared_dlls.ReadDword(shared.c_str()).has_value());
    if (test::OnNt()) {
        CHECK(test::RenameValue::Get() == test::Multi({L"\\??\\" + win32::ToWide(theirs), L""}));
    } else {
        CHECK(test::Wininit::Get() == "[rename]\r\nNUL=" + theirs + "\r\n");
    }
    const test::Names lines = logs.Lines();
    CHECK(Has(lines, "Checking QRNUSTUB.EXE date: 12/ 5/98 < 1/1/99"));
    CHECK(
        Has(lines, "Forcing use of internal QRNUSTUB regardless of date -- problem regarding asynchronous execution"));
    CHECK(Has(lines, "Calling internal _QRNUSTUB routine"));
    CHECK(Has(lines, "UninstallProduct() returned 0"));
}

TEST_CASE("when the pending operations cannot be read before the uninstaller, none is carried out or written") {
    const test::StagedQrn product(test::StagedQrnOptions::OfType(2));
    const test::TempFolder folder;
    // Another program's delete for the next start: without a snapshot it would look like the uninstaller's.
    const std::string theirs = folder / "theirs.tmp";
    test::PutFile(theirs);
    const std::string text = "[rename]\r\nNUL=" + theirs + "\r\n";
    const std::wstring value = test::Multi({L"\\??\\" + win32::ToWide(theirs), L""});
    test::Wininit::Put(test::OnNt() ? "" : text);
    test::RenameValue::Delete();
    if (test::OnNt()) test::RenameValue::Put(value);
    const test::OldProgramScript script;
    const test::LogFolder logs;
    {
        const test::Oldsweep library;
        REQUIRE(library.DetectInstallations() == 1);
        // Only the first read of the store fails, the one before the uninstaller runs.
        bool wininit_failed = false;
        const test::ReplacedImport wininit(
            library.Get(), "CreateFileA", CreateFileA,
            [&](const char* path, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security, DWORD disposition,
                DWORD flags, HANDLE model) -> HANDLE {
                if (!wininit_failed && win32::EqualsIgnoreCase(path, test::Wininit::Path())) {
                    wininit_failed = true;
                    SetLastError(ERROR_SHARING_VIOLATION);
                    return INVALID_HANDLE_VALUE;
                }
                return CreateFileA(path, access, share, security, disposition, flags, model);
            });
        bool value_failed = false;
        const test::ReplacedImport registry(
            library.Get(), "RegQueryValueExW", RegQueryValueExW,
            [&](HKEY key, const wchar_t* name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size) -> LONG {
                if (!value_failed && data && name && std::wstring_view(name) == L"PendingFileRenameOperations") {
                    value_failed = true;
                    return ERROR_ACCESS_DENIED;
                }
                return RegQueryValueExW(key, name, reserved, type, data, size);
            });
        CHECK(library.UninstallProduct(0, kNewTarget) == OSW_UNINSTALL_DONE);
        CHECK((test::OnNt() ? value_failed : wininit_failed));
    }
    CHECK(script.Runs().size() == 1);
    CHECK(test::Exists(theirs));
    if (test::OnNt()) {
        CHECK(test::RenameValue::Get() == value);
    } else {
        CHECK(test::Wininit::Get() == text);
    }
    const test::Names lines = logs.Lines();
    CHECK(Has(lines, test::OnNt() ? "An error occured trying to query the PendingFileRenameOperations value"
                                  : "Error opening " + win32::WindowsFolder() + "\\WinInit.ini"));
    CHECK(Has(lines, "LoadLockedFileOps() returned 0"));
    CHECK_FALSE(Has(lines, "ResolveLockedFileOps()"));
}

TEST_CASE("the current line's command decides between the stub's work and the command itself") {
    const struct {
        const char* name;
        std::string command;  // "%F" stands for the install folder.
        int result;
        std::string run;  // What runs, "" for nothing.
        std::optional<DWORD> silent;
    } cases[] = {
        {"a command without the stub runs whole", "\"%F\\UNINST.EXE\" /x", OSW_UNINSTALL_DONE,
         "\"%F\\UNINST.EXE\" /x -a -y", std::nullopt},
        {"the stub in lower case is not the stub", "\"%F\\qrnustub.exe\" \"%F\\UNINST.EXE\"", OSW_UNINSTALL_DONE,
         "\"%F\\qrnustub.exe\" \"%F\\UNINST.EXE\" -a -y", std::nullopt},
        {"the stub without a command after it", "\"%F\\QRNUSTUB.EXE\"", OSW_UNINSTALL_NO_UNINSTALLER, "", std::nullopt},
        {"the wrapped command keeps its arguments", "\"%F\\QRNUSTUB.EXE\" \"%F\\UNINST.EXE\" /a b", OSW_UNINSTALL_DONE,
         "\"%F\\UNINST.EXE\" /a b -a -y", DWORD{1}},
        {"a wrapped command that does not start", "\"%F\\QRNUSTUB.EXE\" \"%F\\MISSING.EXE\"",
         OSW_UNINSTALL_INTERNAL_FAILED, "", DWORD{1}},
        {"a command that does not start", "\"%F\\MISSING.EXE\"", OSW_UNINSTALL_CANNOT_START, "", std::nullopt},
    };
    for (const auto& c : cases) {
        CAPTURE(c.name);
        const test::StagedQrn product(test::StagedQrnOptions::OfType(3));
        const auto replaced = [&](std::string text) {
            for (size_t at; (at = text.find("%F")) != std::string::npos;) text.replace(at, 2, product.Folder());
            return text;
        };
        test::PutValue(HKEY_LOCAL_MACHINE, product.UninstallKey(), "UninstallString", replaced(c.command));
        const test::OldProgramScript script;
        const test::Oldsweep library;
        REQUIRE(library.DetectInstallations() == 1);
        CHECK(library.UninstallProduct(0, kNewTarget) == c.result);
        CHECK(script.Runs() ==
              (c.run.empty() ? test::Names{} : test::Names{win32::WindowsFolder() + '|' + replaced(c.run)}));
        CHECK(SilentUninstall() == c.silent);
    }
}

TEST_CASE("an index without a record, a product that cannot go now, or no new folder starts nothing") {
    const test::OldProgramScript script;
    const test::Oldsweep library;
    CHECK(library.UninstallProduct(-1, kNewTarget) == OSW_UNINSTALL_BAD_INDEX);
    {
        auto options = test::StagedQrnOptions::OfType(2);
        options.suite = true;
        const test::StagedQrn product(options);
        REQUIRE(library.DetectInstallations() == 1);
        CHECK(library.UninstallProduct(0, kNewTarget) == OSW_UNINSTALL_NOT_SUPPORTED);
        CHECK(library.UninstallProduct(1, kNewTarget) == OSW_UNINSTALL_BAD_INDEX);
        CHECK(script.Runs().empty());
    }

    const test::StagedFlpg flpg;
    REQUIRE(library.DetectInstallations() == 1);
    CHECK(library.UninstallProduct(0, nullptr) == OSW_UNINSTALL_NO_TARGET_PATH);
    CHECK(library.UninstallProduct(0, "") == OSW_UNINSTALL_NO_TARGET_PATH);
    CHECK(script.Runs().empty());
}

TEST_CASE("the predecessor's remover runs in its folder, and its leftovers and the Farlook folder go after it") {
    const test::StagedFlpg product;
    const std::string folder = product.Folder();
    const std::string parent = win32::ParentFolder(folder);
    for (const char* name : {"PgCur.lst", "TOPICS32.HLP", "qrnup.exe", "DOS\\PgCur8.lst"}) {
        test::PutFile(folder + "\\" + name);
    }
    test::PutFile(folder + "\\kept by the user.txt");
    const test::ScopedKey shared_dlls(HKEY_LOCAL_MACHINE, test::kSharedDllsKey);
    REQUIRE(shared_dlls.WriteString((folder + "\\WS2HELP.DLL").c_str(), "3"));
    REQUIRE(shared_dlls.WriteDword((folder + "\\WS2_32.DLL").c_str(), 1));
    // A running remover cannot delete itself.
    const test::OldProgramScript script(
        {Verb("delete", folder + "\\PGC32.EXE"), Verb("delete", folder + "\\OVERSEE.EXE"), Verb("exit", "3")});
    {
        const test::Oldsweep library;
        REQUIRE(library.DetectInstallations() == 1);
        CHECK(library.UninstallProduct(0, kNewTarget) == OSW_UNINSTALL_DONE);
    }
    CHECK(script.Runs() ==
          test::Names{win32::ToUpper(folder) + '|' + win32::Quote(win32::ToUpper(product.Remover())) + " -s"});
    CHECK(test::ListTree(folder) == test::Names{"PGREMOVE.EXE", "kept by the user.txt"});
    CHECK(shared_dlls.ReadString((folder + "\\WS2HELP.DLL").c_str()) == "2");
    CHECK_FALSE(shared_dlls.ReadDword((folder + "\\WS2_32.DLL").c_str()).has_value());
    // The folder and its parent still hold a file: they go at the next start.
    CHECK(test::Exists(parent));
    for (const std::string& path : {win32::ShortPath(folder), win32::ShortPath(parent)}) {
        CAPTURE(path);
        if (test::OnNt()) {
            CHECK(test::RenameValue::Get().find(L"\\??\\" + win32::ToWide(path)) != std::wstring::npos);
        } else {
            CHECK(test::Wininit::Get().find("NUL=" + path + "\r\n") != std::string::npos);
        }
    }
}

TEST_CASE("an old remover on Windows 9x is replaced by the carried one, which only a build with one has") {
    const test::StagedFlpg product;
    const std::string remover = product.Remover();
    const std::string backup = product.Folder() + "\\PGREMOVE.BAK";
    test::SetLastWriteDate(remover, 1998, 3, 15);
    const std::string old_bytes = test::FileBytes(remover);
    const std::string carried = test::FileBytes(test::FixturePath("old_program.exe"));
    const test::OldProgramScript script;
    const auto uninstall = [](const test::Oldsweep& library) {
        REQUIRE(library.DetectInstallations() == 1);
        return library.UninstallProduct(0, kNewTarget);
    };
    if (test::OnNt()) {
        // The NT family runs the remover as it is, with either build.
        CHECK(uninstall(CarryingOldsweep()) == OSW_UNINSTALL_DONE);
        CHECK(test::FileBytes(remover) == old_bytes);
        CHECK(script.Runs().size() == 1);
        return;
    }
    SUBCASE("the shipped build carries none, and the old remover stays untouched") {
        CHECK(uninstall(test::Oldsweep()) == OSW_UNINSTALL_NO_UNINSTALLER);
        CHECK(test::FileBytes(remover) == old_bytes);
        CHECK_FALSE(test::Exists(backup));
        CHECK(script.Runs().empty());
    }
    SUBCASE("a build with one puts it in place and runs it") {
        const test::LogFolder logs;
        CHECK(uninstall(CarryingOldsweep()) == OSW_UNINSTALL_DONE);
        CHECK(test::FileBytes(remover) == carried);
        CHECK_FALSE(test::Exists(backup));
        CHECK(script.Runs().size() == 1);
        CHECK(Has(logs.Lines(), "Checking PGREMOVE.EXE date: 3/15/98 < 3/16/98"));
    }
    SUBCASE("the backup stands beside the remover, also in a folder whose name holds .EXE") {
        const std::string folder = product.Folder() + "\\Setup.exe.d";
        const std::string other = folder + "\\PGREMOVE.EXE";
        test::PutCopy(remover, other);
        test::SetLastWriteDate(other, 1998, 3, 15);
        test::PutFile(product.Folder() + "\\Setup.BAK", "the user's");
        test::PutValue(HKEY_LOCAL_MACHINE, product.UninstallKey(), "UninstallString", other);
        const test::LogFolder logs;
        CHECK(uninstall(CarryingOldsweep()) == OSW_UNINSTALL_DONE);
        CHECK(test::FileBytes(other) == carried);
        CHECK(test::FileBytes(product.Folder() + "\\Setup.BAK") == "the user's");
        CHECK(Has(logs.Lines(), "Backup copy of old PGREMOVE.EXE to " + win32::ToUpper(folder) + "\\PGREMOVE.BAK"));
    }
    SUBCASE("a remover of the limit's own day is run as it is") {
        test::SetLastWriteDate(remover, 1998, 3, 16);
        const test::LogFolder logs;
        CHECK(uninstall(CarryingOldsweep()) == OSW_UNINSTALL_DONE);
        CHECK(test::FileBytes(remover) == old_bytes);
        CHECK(script.Runs().size() == 1);
        CHECK(Has(logs.Lines(), "Checking PGREMOVE.EXE date: 3/16/98 > 3/16/98"));
    }
    SUBCASE("without a backup the old remover stays") {
        REQUIRE(CreateDirectoryA(backup.c_str(), nullptr));
        CHECK(uninstall(CarryingOldsweep()) == OSW_UNINSTALL_NO_UNINSTALLER);
        CHECK(test::FileBytes(remover) == old_bytes);
        CHECK(script.Runs().empty());
    }
    SUBCASE("a carried remover that cannot be written gives the old one back") {
        const CarryingOldsweep library;
        const test::ReplacedImport refuse(
            library.Get(), "CreateFileA", CreateFileA,
            [&](const char* path, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security, DWORD disposition,
                DWORD flags, HANDLE model) -> HANDLE {
                if (win32::EqualsIgnoreCase(path, remover) && (access & GENERIC_WRITE)) {
                    SetLastError(ERROR_DISK_FULL);
                    return INVALID_HANDLE_VALUE;
                }
                return CreateFileA(path, access, share, security, disposition, flags, model);
            });
        CHECK(uninstall(library) == OSW_UNINSTALL_NO_UNINSTALLER);
        CHECK(test::FileBytes(remover) == old_bytes);
        CHECK_FALSE(test::Exists(backup));
        CHECK(script.Runs().empty());
    }
}

TEST_CASE("on the NT family the server description moves its client folder, and only a whole rewrite replaces it") {
    const test::StagedFlpg product({.release = 6, .transport_written = std::nullopt});
    const std::string folder = product.Folder();
    REQUIRE(CreateDirectoryA((folder + "\\QrnSetup").c_str(), nullptr));
    REQUIRE(win32::CreateFolderChain(folder + "\\Clt-Inst\\Win95") == 0);
    const std::string inf = folder + "\\Server.Inf";
    const std::string text =
        "[Other]\r\nClt-Inst\r\n[serverdirectories]\r\n Clt-Inst\r\nclt-inst\r\n[Broken\r\nClt-Inst\r\n"
        "[Next]\r\nClt-Inst\r\n[ServerDirectories]\nClt-Inst";
    test::PutFile(inf, text);
    const std::string shut = "D:(A;;FA;;;SY)(A;;FA;;;" + test::UserSid() + ")";
    if (test::OnNt()) test::PutAccessList(inf, shut);
    // The rewrite happens before the remover runs, which keeps the folder.
    const test::OldProgramScript script({Verb("exit", "0")});
    const auto uninstall = [] {
        const test::Oldsweep library;
        REQUIRE(library.DetectInstallations() == 1);
        return library.UninstallProduct(0, kNewTarget);
    };
    SUBCASE("a whole rewrite replaces it") {
        const test::LogFolder logs;
        CHECK(uninstall() == OSW_UNINSTALL_DONE);
        const test::Names lines = logs.Lines();
        CHECK(Has(lines, "Group Found: serverdirectories") == test::OnNt());
        CHECK(Has(lines, "Clt-Inst Found: Changed to clt-inst\\Win32") == test::OnNt());
        CHECK(Has(lines, "Copied new Server.Inf over old") == test::OnNt());
        CHECK(test::FileBytes(inf) ==
              (test::OnNt()
                   ? "[Other]\r\nClt-Inst\r\n[serverdirectories]\r\n Clt-Inst\r\nclt-inst\\Win32\r\n[Broken\r\n"
                     "Clt-Inst\\Win32\r\n[Next]\r\nClt-Inst\r\n[ServerDirectories]\r\nClt-Inst\\Win32\r\n"
                   : text));
        if (test::OnNt()) CHECK(test::AccessList(inf) == shut);
    }
    SUBCASE("a rewrite that could not be written leaves it as it was") {
        const test::Oldsweep library;
        REQUIRE(library.DetectInstallations() == 1);
        const test::ReplacedImport refuse(library.Get(), "WriteFile", WriteFile,
                                          [](HANDLE, const void*, DWORD, DWORD*, OVERLAPPED*) -> BOOL {
                                              SetLastError(ERROR_DISK_FULL);
                                              return FALSE;
                                          });
        CHECK(library.UninstallProduct(0, kNewTarget) == OSW_UNINSTALL_DONE);
        CHECK(test::FileBytes(inf) == text);
    }
    CHECK_FALSE(test::Exists(folder + "\\$Server$.Inf"));
}

TEST_CASE("the predecessor's command is read in upper case, and names the remover that runs") {
    const test::StagedFlpg product({.release = 6, .transport_written = std::nullopt});
    const std::string remover = win32::ToUpper(product.Remover());
    const struct {
        const char* name;
        std::string command;
        int result;
        test::Names runs;
    } cases[] = {
        {"the remover's name in lower case is found",
         "\"" + product.Folder() + "\\pgremove.exe\" /x",
         OSW_UNINSTALL_DONE,
         {win32::ToUpper(product.Folder()) + '|' + win32::Quote(remover) + " /X -s"}},
        {"a command without the remover runs nothing",
         product.Folder() + "\\UNINST.EXE",
         OSW_UNINSTALL_NO_UNINSTALLER,
         {}},
        {"a remover that is not there does not start",
         product.Folder() + "\\GONE\\PGREMOVE.EXE",
         OSW_UNINSTALL_CANNOT_START,
         {}},
        {"a remover in a drive's root runs in the root",
         "C:\\PGREMOVE.EXE",
         OSW_UNINSTALL_DONE,
         {"C:\\|C:\\PGREMOVE.EXE -s"}},
    };
    REQUIRE(CopyFileA(product.Remover().c_str(), "C:\\PGREMOVE.EXE", FALSE));
    for (const auto& c : cases) {
        CAPTURE(c.name);
        test::PutValue(HKEY_LOCAL_MACHINE, product.UninstallKey(), "UninstallString", c.command);
        const test::OldProgramScript script({Verb("exit", "0")});
        const test::LogFolder logs;
        {
            const test::Oldsweep library;
            REQUIRE(library.DetectInstallations() == 1);
            CHECK(library.UninstallProduct(0, kNewTarget) == c.result);
        }
        CHECK(script.Runs() == c.runs);
        if (!c.runs.empty()) {
            const size_t bar = c.runs[0].find('|');
            CHECK(Has(logs.Lines(), "External PGRemove: " + c.runs[0].substr(bar + 1) +
                                        ", Working Path: " + c.runs[0].substr(0, bar)));
        }
        // The clean-up leaves the remover that still runs, so the next case finds the product again.
        CHECK(test::Exists(product.Remover()));
    }
}
