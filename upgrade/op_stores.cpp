#include "upgrade/op_stores.h"

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "upgrade/oldsweep_app.h"
#include "upgrade/paths.h"
#include "win32/file.h"
#include "win32/folder.h"
#include "win32/handle.h"
#include "win32/os.h"
#include "win32/text.h"

namespace upgrade {
namespace {

constexpr char kSessionManagerKey[] = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr char kRenameValue[] = "PendingFileRenameOperations";
constexpr wchar_t kRenameValueWide[] = L"PendingFileRenameOperations";
constexpr char kWininitName[] = "\\WinInit.ini";
constexpr char kWorkingCopyName[] = "\\WinInit.000";
// From this major version on the value is written as the system writes it.
constexpr DWORD kMultiStringMajorVersion = 5;

using RegistryHandle = win32::Unique<HKEY, RegCloseKey>;

std::string WininitPath() { return win32::WindowsFolder() + kWininitName; }
std::string WorkingCopyPath() { return win32::WindowsFolder() + kWorkingCopyName; }

void LogOps(COldsweepApp& app, const PendingOps& ops, const char* heading, const char* copy_word) {
    if (ops.ops.empty()) return;
    app.OswLog(heading);
    for (size_t i = 0; i < ops.ops.size(); ++i) {
        const PendingOp& op = ops.ops[i];
        const int number = static_cast<int>(i + 1);
        app.OswLog(op.IsDelete() ? win32::Format("FileOp%d: Delete %s", number, op.source.c_str())
                                 : win32::Format("FileOp%d: %s %s -> %s", number, copy_word, op.source.c_str(),
                                                 op.target.c_str()));
    }
}

// Only a key or value that is not there is an absent store. Any other failure, an access list that denies the
// query among them, leaves the store unknown: taken for empty, every op in it would look new.
bool IsAbsent(LONG result) { return result == ERROR_FILE_NOT_FOUND; }

// The Session Manager key, or the failure to open it, which is logged.
struct SessionManagerKey {
    RegistryHandle key;
    LONG result = ERROR_SUCCESS;
};

SessionManagerKey OpenSessionManager(COldsweepApp& app, REGSAM access) {
    SessionManagerKey opened;
    opened.result = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManagerKey, 0, access, opened.key.Receive());
    if (IsAbsent(opened.result)) {
        app.OswLog(win32::Format("No Session Manager key: %s", kSessionManagerKey));
    } else if (opened.result != ERROR_SUCCESS) {
        app.OswLog(win32::Format("Error opening %s", kSessionManagerKey));
    }
    return opened;
}

// The value as text. The NT family keeps names in UTF-16, which the ANSI calls would narrow; a REG_BINARY value
// holds what an earlier write of this library put there, which is ANSI.
std::optional<std::wstring> QueryRenameValue(HKEY key, DWORD size) {
    std::string bytes(size, '\0');
    DWORD type = REG_NONE;
    const bool wide = win32::IsNtFamily();
    const LONG result =
        wide ? RegQueryValueExW(key, kRenameValueWide, nullptr, &type, reinterpret_cast<BYTE*>(bytes.data()), &size)
             : RegQueryValueExA(key, kRenameValue, nullptr, &type, reinterpret_cast<BYTE*>(bytes.data()), &size);
    if (result != ERROR_SUCCESS) return std::nullopt;
    bytes.resize(size);
    if (!wide || type == REG_BINARY) return win32::ToWide(bytes);
    return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
}

int LoadRegistry(COldsweepApp& app, PendingOps& ops) {
    const SessionManagerKey opened = OpenSessionManager(app, KEY_QUERY_VALUE);
    if (opened.result != ERROR_SUCCESS) return IsAbsent(opened.result) ? 1 : 0;
    const HKEY key = opened.key.Get();
    // Only the reading says so; a write-back logs the key only when it is missing.
    app.OswLog(win32::Format("Found Session Manager key: %s", kSessionManagerKey));
    DWORD size = 0;
    const bool wide = win32::IsNtFamily();
    const LONG found = wide ? RegQueryValueExW(key, kRenameValueWide, nullptr, nullptr, nullptr, &size)
                            : RegQueryValueExA(key, kRenameValue, nullptr, nullptr, nullptr, &size);
    if (IsAbsent(found)) {
        app.OswLog("No PendingFileRenameOperations value");
        return 1;
    }
    const auto value = found == ERROR_SUCCESS ? QueryRenameValue(key, size) : std::nullopt;
    if (!value) {
        app.OswLog("An error occured trying to query the PendingFileRenameOperations value");
        return 0;
    }
    ops = ReadRenameValue(*value);
    if (!ops.bad_entry.empty()) {
        app.OswLog(win32::Format("Error in PendingFileRenameOperations format: %s", ops.bad_entry.c_str()));
    }
    LogOps(app, ops, "PendingFileRenameOperations:", "Copy");
    return 1;
}

OpsLoad LoadWininit(COldsweepApp& app, PendingOps& ops) {
    const std::string path = WininitPath();
    if (!win32::IsFile(path)) {
        app.OswLog(win32::Format("No %s", path.c_str()));
        return {};
    }
    app.OswLog(win32::Format("Found %s", path.c_str()));
    const auto text = win32::ReadWholeFile(path);
    if (!text) {
        app.OswLog(win32::Format("Error opening %s", path.c_str()));
        return {.answer = 0, .read = false};
    }
    if (text->empty()) return {.answer = 0, .read = true};
    ops = ReadWininit(*text);
    LogOps(app, ops, "WinInit.ini operations:", "Rename");
    return {};
}

std::string LoggedOp(const PendingOp& op) {
    std::string line = "\\??\\" + op.source + "0";
    return line + (op.IsDelete() ? "00" : "!\\??\\" + op.target + "0");
}

int SaveRegistry(COldsweepApp& app, const PendingOps& ops, const DoneMarks& marks) {
    const SessionManagerKey opened = OpenSessionManager(app, KEY_QUERY_VALUE | KEY_SET_VALUE);
    if (opened.result != ERROR_SUCCESS) return IsAbsent(opened.result) ? 1 : 0;
    const RegistryHandle& key = opened.key;
    if (ops.empty()) {
        app.OswLog("No locked file operations. Should PendingFileRenameOperations value be deleted?");
        return 1;
    }
    const size_t length = RenameValueLength(ops, marks);
    if (length == 0) {
        const LONG result = win32::IsNtFamily() ? RegDeleteValueW(key.Get(), kRenameValueWide)
                                                : RegDeleteValueA(key.Get(), kRenameValue);
        if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND) return 0;
        app.OswLog("All locked file operations have been discarded. PendingFileRenameOperations value deleted");
        return 1;
    }
    for (size_t i = 0; i < ops.ops.size(); ++i) {
        if (i >= marks.size() || marks[i] == kKeep) app.OswLog(LoggedOp(ops.ops[i]));
    }
    const std::wstring value = WriteRenameValue(ops, marks);
    const int filled = static_cast<int>(value.size());
    const int counted = static_cast<int>(length);
    app.OswLog(filled == counted ? win32::Format("Buffer Size Correct: pch - pBuf = %d == %d Bytes", filled, counted)
                                 : win32::Format("Buffer Size Error: pch - pBuf = %d != %d Bytes", filled, counted));

    const bool multi_string = win32::OsVersion().dwMajorVersion >= kMultiStringMajorVersion;
    app.OswLog(multi_string ? "Windows 2000 -- Using REG_MULTI_SZ for PendingFileRenameOperations"
                            : "Pre-Windows 2000 -- Using REG_BINARY for PendingFileRenameOperations");
    const DWORD type = multi_string ? REG_MULTI_SZ : REG_BINARY;
    LONG result = ERROR_SUCCESS;
    if (win32::IsNtFamily() && multi_string) {
        result = RegSetValueExW(key.Get(), kRenameValueWide, 0, type, reinterpret_cast<const BYTE*>(value.data()),
                                value.size() * sizeof(wchar_t));
    } else {
        // A name that the ANSI code page cannot hold would be changed by this form, so the value stays as it was.
        const std::string bytes = win32::ToAnsi(value);
        if (win32::ToWide(bytes) != value) {
            app.OswLog("PendingFileRenameOperations left as it was: a name does not fit the ANSI code page");
            return 0;
        }
        result =
            RegSetValueExA(key.Get(), kRenameValue, 0, type, reinterpret_cast<const BYTE*>(bytes.data()), bytes.size());
    }
    return result == ERROR_SUCCESS ? 1 : 0;
}

void LogLines(COldsweepApp& app, std::string_view text) {
    for (size_t start = 0; start < text.size();) {
        const size_t end = std::min(text.find('\n', start), text.size());
        std::string_view line = text.substr(start, end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        app.OswLog(std::string(line));
        start = end + 1;
    }
}

int SaveWininit(COldsweepApp& app, const PendingOps& ops, const DoneMarks& marks) {
    if (ops.ops.empty()) {
        app.OswLog("No locked file operations. Should WinInit.ini be deleted?");
        return 1;
    }
    const std::string path = WininitPath();
    const std::string working_copy = WorkingCopyPath();
    std::string old_text;
    if (win32::IsFile(path)) {
        const auto text = win32::ReadWholeFile(path);
        if (!text) {
            app.OswLog(win32::Format("Error opening %s", path.c_str()));
            return 0;
        }
        old_text = *text;
    }
    const std::string new_text = RewriteWininit(old_text, ops, marks);
    if (new_text.empty()) {
        app.OswLog(win32::Format("No file operations: %s and %s were deleted", working_copy.c_str(), path.c_str()));
        for (const std::string& file : {working_copy, path}) {
            if (FileExists(file)) DeleteFileA(file.c_str());
        }
        return 1;
    }
    LogLines(app, new_text);
    // The working copy is written first; the file itself is replaced whole or not at all, and a working copy that
    // was made for it goes again when it was not.
    const bool had_working_copy = win32::IsFile(working_copy);
    for (const std::string& file : {working_copy, path}) {
        if (!win32::WriteWholeFile(file, new_text)) {
            app.OswLog(win32::Format("Error opening %s", file.c_str()));
            if (file == path && !had_working_copy) DeleteFileA(working_copy.c_str());
            return 0;
        }
    }
    app.OswLog(
        win32::Format("Locked file operations written to %s and copied to %s", working_copy.c_str(), path.c_str()));
    return 1;
}

}  // namespace

OpStore ChooseOpStore(int follow_system, int use_registry) {
    if (follow_system) return win32::IsNtFamily() ? OpStore::Registry : OpStore::Wininit;
    return use_registry == 1 ? OpStore::Registry : OpStore::Wininit;
}

OpsLoad LoadLockedFileOps(COldsweepApp& app, PendingOps& ops, int follow_system, int use_registry) {
    const LoggedStep step(app.log, "LoadLockedFileOps()");
    ops = {};
    OpsLoad load;
    if (ChooseOpStore(follow_system, use_registry) == OpStore::Registry) {
        load.answer = LoadRegistry(app, ops);
        load.read = load.answer != 0;
    } else {
        load = LoadWininit(app, ops);
    }
    if (!load.answer) ops = {};
    step.Return(load.answer);
    return load;
}

int SaveLockedFileOps(COldsweepApp& app, const PendingOps& ops, const DoneMarks& marks, int follow_system,
                      int use_registry) {
    const LoggedStep step(app.log, "SaveLockedFileOps()");
    const bool registry = ChooseOpStore(follow_system, use_registry) == OpStore::Registry;
    return step.Return(registry ? SaveRegistry(app, ops, marks) : SaveWininit(app, ops, marks));
}

}  // namespace upgrade
