#include "upgrade/uninstall.h"

#include <windows.h>

#include <cstring>
#include <optional>
#include <string_view>

#include "upgrade/forced_removal.h"
#include "upgrade/locked_file_ops.h"
#include "upgrade/oldsweep.h"
#include "upgrade/oldsweep_app.h"
#include "upgrade/paths.h"
#include "upgrade/registry_value.h"
#include "upgrade/server_inf.h"
#include "upgrade/shared_files.h"
#include "win32/file.h"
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
constexpr DWORD kBlockSize = 8192;
// The pause after the remover has ended, before the pending operations are read again.
constexpr DWORD kRemoverSettleMilliseconds = 750;
constexpr char kStubKeyNt[] = "Software\\Veltrano\\Quorin AntiVirus NT";
constexpr char kStubKey9x[] = "Software\\Veltrano\\Quorin AntiVirus";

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

int TwoDigitYear(int year) { return year >= 2000 ? year - 2000 : year - 1900; }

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
    snapshot.read = LoadLockedFileOps(app, snapshot.before, 1, 0) != 0;
    return snapshot;
}

// Carries out what the uninstaller added and writes the rest back. Without a good snapshot every operation of the
// store would look new, others' too, so nothing is done then.
void ResolveSinceSnapshot(COldsweepApp& app, const PendingSnapshot& snapshot) {
    PendingOps after;
    const bool read = LoadLockedFileOps(app, after, 1, 0) != 0;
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

// A resource of type "FILE" of the library itself, read in place. The memory belongs to the module and is never
// freed or changed here.
class ResourceMemFile {
public:
    ResourceMemFile(HMODULE module, int id) {
        HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), kCarriedRemoverType);
        HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
        const void* bytes = loaded ? LockResource(loaded) : nullptr;
        if (bytes) bytes_ = std::string_view(static_cast<const char*>(bytes), SizeofResource(module, found));
    }

    // False when the library carries no such resource.
    explicit operator bool() const { return bytes_.data() != nullptr; }
    std::string_view Bytes() const { return bytes_; }

private:
    std::string_view bytes_;
};

bool WriteInPieces(const std::string& path, std::string_view bytes) {
    const auto file = win32::File::Open(path, GENERIC_WRITE, 0, CREATE_ALWAYS);
    if (!file) return false;
    for (size_t at = 0; at < bytes.size(); at += kBlockSize) {
        if (!file->Write(bytes.substr(at, kBlockSize))) return false;
    }
    return true;
}

// Puts the carried remover where the old one was. The old one goes only once its backup stands, and comes back
// when the new one cannot be written.
int PutCarriedRemover(COldsweepApp& app, const std::string& program) {
    app.OswLog("Using customized FLPG5 PGRemove");
    const size_t extension = program.find(".EXE");
    if (extension == std::string::npos) return OSW_UNINSTALL_NO_UNINSTALLER;
    const ResourceMemFile carried(app.Module(), kCarriedRemoverResource);
    if (!carried) {
        app.OswLog("This library carries no PGREMOVE");
        return OSW_UNINSTALL_NO_UNINSTALLER;
    }
    const std::string backup = program.substr(0, extension) + ".BAK";
    const bool had_old = win32::IsFile(program);
    if (had_old) {
        app.OswLog(win32::Format("Backup copy of old PGREMOVE.EXE to %s", backup.c_str()));
        if (!CopyFileA(program.c_str(), backup.c_str(), FALSE)) return OSW_UNINSTALL_NO_UNINSTALLER;
        if (!DeleteFileA(program.c_str())) {
            DeleteFileA(backup.c_str());
            return OSW_UNINSTALL_NO_UNINSTALLER;
        }
    }
    if (!WriteInPieces(program, carried.Bytes())) {
        DeleteFileA(program.c_str());
        if (had_old) win32::MoveReplacing(backup, program);
        return OSW_UNINSTALL_NO_UNINSTALLER;
    }
    app.OswLog(win32::Format("Created custom PGREMOVE: %s", program.c_str()));
    if (had_old) {
        DeleteFileA(backup.c_str());
        app.OswLog(win32::Format("Deleted backup copy of old PGREMOVE: %s", backup.c_str()));
    }
    return OSW_UNINSTALL_DONE;
}

// Rewrites "Server.Inf" into "$Server$.Inf" and puts that in its place, but only when it was read and written whole.
void RewriteServerInf(COldsweepApp& app, const std::string& folder) {
    const std::string source_path = folder + "\\Server.Inf";
    const std::string target_path = folder + "\\$Server$.Inf";
    if (!FileExists(source_path) || !DirectoryExists(folder + "\\QrnSetup") ||
        !DirectoryExists(folder + "\\Clt-Inst\\Win95")) {
        return;
    }
    app.OswLog("Server install over remote FLPG server installation -- need to handle Clt-Inst");
    bool whole = false;
    {
        const auto source =
            win32::File::Open(source_path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
        const auto target = win32::File::Open(target_path, GENERIC_WRITE, 0, CREATE_ALWAYS);
        if (!source || !target) return;
        app.OswLog(win32::Format("Src: %s, Tgt: %s opened successfully.", source_path.c_str(), target_path.c_str()));
        const auto size = source->Size();
        whole = size && *size > 0;
        ServerInfRewrite rewrite;
        std::string block(kBlockSize, '\0');
        const auto write = [&](const std::string& text) {
            whole = target->Write(text) && whole;
            for (const std::string& finding : rewrite.TakeFindings()) app.OswLog(finding);
        };
        uint64_t total = 0;
        while (whole) {
            const auto count = source->Read(block.data(), kBlockSize);
            if (!count) whole = false;
            if (!count || *count == 0) break;
            total += *count;
            write(rewrite.Feed(std::string_view(block.data(), *count)));
        }
        write(rewrite.Finish());
        whole = whole && size && total == *size;
    }
    if (whole && win32::MoveReplacing(target_path, source_path)) app.OswLog("Copied new Server.Inf over old");
    DeleteFileA(target_path.c_str());
}

void DeleteIfThere(const std::string& path) {
    if (FileExists(path)) DeleteFileA(path.c_str());
}

enum class CleanTime { BeforeRemover, AfterRemover };

void CleanInstallFolder(COldsweepApp& app, const std::string& folder, CleanTime when) {
    for (const char* name :
         {"PgCur.lst", "PgCur8.lst", "!.", "TOPICS32.CNT", "TOPICS32.HLP", "qrnup.exe", "qrnup8.exe"}) {
        DeleteIfThere(folder + "\\" + name);
    }
    const std::string dos = folder + "\\DOS";
    DeleteIfThere(dos + "\\PgCur.lst");
    DeleteIfThere(dos + "\\PgCur8.lst");
    if (when == CleanTime::BeforeRemover) {
        if (DirectoryExists(dos) && IsDirectoryEmpty(dos)) RemoveDirectoryA(dos.c_str());
        return;
    }
    if (DirectoryExists(dos)) ForceRemoveDirectory(app, dos.c_str());
    if (DirectoryExists(folder)) ForceRemoveDirectory(app, folder.c_str());
    const size_t last = win32::FindLast(folder, "\\");
    if (last == std::string::npos || last == 0) return;
    const std::string parent = folder.substr(0, last);
    const size_t parent_last = win32::FindLast(parent, "\\");
    if (parent_last == std::string::npos || parent_last == 0) return;
    if (win32::EqualsIgnoreCase(parent.substr(parent_last + 1), "Farlook") && DirectoryExists(parent)) {
        ForceRemoveDirectory(app, parent.c_str());
    }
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
            win32::Key::Create(HKEY_LOCAL_MACHINE, win32::IsNtFamily() ? kStubKeyNt : kStubKey9x, KEY_SET_VALUE)) {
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
