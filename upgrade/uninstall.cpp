#include "upgrade/uninstall.h"

#include <windows.h>

#include <cstring>
#include <optional>

#include "upgrade/carried_remover.h"
#include "upgrade/locked_file_ops.h"
#include "upgrade/oldsweep.h"
#include "upgrade/oldsweep_app.h"
#include "upgrade/paths.h"
#include "upgrade/predecessor_leftovers.h"
#include "upgrade/registry_value.h"
#include "upgrade/server_inf.h"
#include "upgrade/shared_files.h"
#include "upgrade/version_info.h"
#include "win32/folder.h"
#include "win32/os.h"
#include "win32/path.h"
#include "win32/process.h"
#include "win32/registry.h"
#include "win32/text.h"

namespace upgrade {
namespace {

constexpr char kStubName[] = "QRNUSTUB.EXE";
constexpr char kRemoverName[] = "PGREMOVE.EXE";
constexpr char kSilentSwitches[] = " -a -y";
constexpr char kRemoverSwitch[] = " -s";
// The pause after the remover has ended, before the pending operations are read again.
constexpr DWORD kRemoverSettleMilliseconds = 750;

struct Date {
    WORD year, month, day;
};
// The stub's date is only logged: its work is always done here, so that the uninstaller is waited for.
constexpr Date kStubDateLimit = {1999, 1, 1};
// On Windows 9x a predecessor 5.x remover last written before this date gives way to the carried one.
constexpr Date kRemoverDateLimit = {1998, 3, 16};

// One leading and one trailing double quote, when present, are no part of the path.
std::string Unquoted(std::string path) {
    if (path.starts_with('"')) path.erase(0, 1);
    if (path.ends_with('"')) path.pop_back();
    return path;
}

// The file's last write in local time, or nothing when it cannot be told.
std::optional<SYSTEMTIME> LocalWriteTime(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    FILETIME local;
    SYSTEMTIME time;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) ||
        !FileTimeToLocalFileTime(&data.ftLastWriteTime, &local) || !FileTimeToSystemTime(&local, &time)) {
        return std::nullopt;
    }
    return time;
}

bool Before(const SYSTEMTIME& time, const Date& limit) {
    const auto key = [](int year, int month, int day) { return (year * 100 + month) * 100 + day; };
    return key(time.wYear, time.wMonth, time.wDay) < key(limit.year, limit.month, limit.day);
}

// Logs how old the file is against the limit, and answers whether it is older.
bool LogDateCheck(COldsweepApp& app, const char* name, const SYSTEMTIME& time, const Date& limit) {
    const bool older = Before(time, limit);
    app.OswLog(win32::Format("Checking %s date: %d/%2d/%02d %c %d/%d/%02d", name, time.wMonth, time.wDay,
                             TwoDigitYear(time.wYear), older ? '<' : '>', limit.month, limit.day,
                             TwoDigitYear(limit.year)));
    return older;
}

std::optional<win32::Process> Start(const std::string& command_line, const std::string& folder) {
    return win32::Process::Start(command_line, {.folder = folder.c_str()});
}

void WaitFor(const win32::Process& process) { process.Wait(); }

// The pending reboot operations before an uninstaller runs, so that those it adds can be told apart.
struct PendingSnapshot {
    PendingOps before;
    bool read = false;
};

PendingSnapshot TakeSnapshot(COldsweepApp& app) {
    PendingSnapshot snapshot;
    snapshot.read = LoadLockedFileOps(app, snapshot.before, 1, 0).read;
    return snapshot;
}

// Carries out what the uninstaller added and writes the rest back. Without a good snapshot every operation of the
// store would look new, others' too, so nothing is done then.
void ResolveSinceSnapshot(COldsweepApp& app, const PendingSnapshot& snapshot) {
    PendingOps after;
    const bool read = LoadLockedFileOps(app, after, 1, 0).read;
    if (!snapshot.read || !read) {
        app.OswLog("The pending file operations could not be read: they are left as they are");
        return;
    }
    DoneMarks marks;
    ResolveLockedFileOps(app, snapshot.before, after, marks);
    SaveLockedFileOps(app, after, marks, 1, 0);
}

int RoadA(COldsweepApp& app, const ProductRecord& record) {
    const std::string& command = record.uninstall_command;
    const size_t stub = command.find(kStubName);
    std::string command_line;
    const bool internal = stub != std::string::npos;
    if (!internal) {
        command_line = command;
    } else {
        const size_t blank = command.find(' ', stub + std::strlen(kStubName));
        if (blank == std::string::npos) return OSW_UNINSTALL_NO_UNINSTALLER;
        const std::string program = Unquoted(command.substr(0, blank));
        if (FileExists(program)) {
            if (const auto time = LocalWriteTime(program)) LogDateCheck(app, kStubName, *time, kStubDateLimit);
        }
        app.OswLog("Forcing use of internal QRNUSTUB regardless of date -- problem regarding asynchronous execution");
        command_line = command.substr(blank + 1);
    }
    command_line += kSilentSwitches;

    ExamineSharedFiles(app);
    const PendingSnapshot snapshot = TakeSnapshot(app);
    if (internal) {
        app.OswLog("Calling internal _QRNUSTUB routine");
        if (QrnUstub(command_line) != 0) {
            app.OswLog("Internal _QRNUSTUB returned an error");
            return OSW_UNINSTALL_INTERNAL_FAILED;
        }
    } else {
        app.OswLog(win32::Format("External Uninstall: %s", command_line.c_str()));
        const auto process = Start(command_line, win32::WindowsFolder());
        if (!process) {
            app.OswLog("CreateProcess returned an error");
            return OSW_UNINSTALL_CANNOT_START;
        }
        WaitFor(*process);
    }
    ResolveSinceSnapshot(app, snapshot);
    ResolveSharedFiles(app);
    return OSW_UNINSTALL_DONE;
}

int RoadB(COldsweepApp& app, const ProductRecord& record, int index, bool nt) {
    const std::string command = win32::ToUpper(record.uninstall_command);
    const size_t remover = command.find(kRemoverName);
    if (remover == std::string::npos) return OSW_UNINSTALL_NO_UNINSTALLER;
    const size_t blank = command.find(' ', remover + std::strlen(kRemoverName));
    const std::string program = Unquoted(blank == std::string::npos ? command : command.substr(0, blank));
    std::string folder;
    if (const size_t last = win32::FindLast(program, "\\"); last != std::string::npos && last != 0) {
        folder = program.substr(0, last);
        if (folder.size() == 2) folder += '\\';
    }
    bool use_carried = !FileExists(program);
    if (!use_carried) {
        if (const auto time = LocalWriteTime(program))
            use_carried = LogDateCheck(app, kRemoverName, *time, kRemoverDateLimit);
    }
    const std::string command_line = command + kRemoverSwitch;

    const PendingSnapshot snapshot = TakeSnapshot(app);
    const std::string& install_folder = record.path1;
    if (nt) RewriteServerInf(app, install_folder);
    CleanInstallFolder(app, install_folder, CleanTime::BeforeRemover);
    if (!nt && app.GetProductType(index) == OSW_PRODUCT_FLPG5 && use_carried) {
        if (const int put = PutCarriedRemover(app, program); put != OSW_UNINSTALL_DONE) return put;
    }
    if (folder.empty()) folder = win32::WindowsFolder();
    app.OswLog(win32::Format("External PGRemove: %s, Working Path: %s", command_line.c_str(), folder.c_str()));
    const auto process = Start(command_line, folder);
    if (!process) {
        app.OswLog("CreateProcess returned an error");
        return OSW_UNINSTALL_CANNOT_START;
    }
    WaitFor(*process);
    Sleep(kRemoverSettleMilliseconds);
    ResolveSinceSnapshot(app, snapshot);

    app.OswLog("Beginning Post-uninstall cleanup");
    CleanInstallFolder(app, install_folder, CleanTime::AfterRemover);
    for (const char* name : {"WS2HELP.DLL", "WS2_32.DLL"}) {
        const std::string value = install_folder + "\\" + name;
        RegistryValue(HKEY_LOCAL_MACHINE, kSharedDllsKey, value.c_str()).DecrementCount(true);
    }
    return OSW_UNINSTALL_DONE;
}

}  // namespace

int QrnUstub(const std::string& command_line) {
    if (command_line.empty()) return 1;
    const DWORD silent = command_line.find(" -a") != std::string::npos && command_line.find(" -y") != std::string::npos;
    if (const auto key =
            win32::Key::Create(HKEY_LOCAL_MACHINE, win32::IsNtFamily() ? kQrnNtKey : kQrnKey, KEY_SET_VALUE)) {
        key->WriteDword("Silent Uninstall", silent);
    }
    const auto process = Start(command_line, win32::WindowsFolder());
    if (!process) return 1;
    WaitFor(*process);
    return 0;
}

int UninstallProduct(COldsweepApp& app, int index, const char* new_target_path) {
    const LoggedStep step(app.log, "UninstallProduct()");
    const ProductRecord* record = app.records.At(index);
    if (!record) return step.Return(OSW_UNINSTALL_BAD_INDEX);
    if (!app.IsUninstallSupported(index)) return step.Return(OSW_UNINSTALL_NOT_SUPPORTED);
    if (new_target_path) app.new_target_path = new_target_path;
    if (app.new_target_path.empty()) return step.Return(OSW_UNINSTALL_NO_TARGET_PATH);
    const bool nt = win32::IsNtFamily();
    switch (record->type) {
        case OSW_PRODUCT_QRN4:
        case OSW_PRODUCT_QRN5:
        case OSW_PRODUCT_QRN2000: return step.Return(RoadA(app, *record));
        case OSW_PRODUCT_FLPG5:
        case OSW_PRODUCT_FLPG6: return step.Return(RoadB(app, *record, index, nt));
        default: return step.Return(OSW_UNINSTALL_NOT_SUPPORTED);
    }
}

}  // namespace upgrade
