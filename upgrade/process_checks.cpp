#include "upgrade/process_checks.h"

#include <tlhelp32.h>

#include "upgrade/product_records.h"
#include "upgrade/registry_value.h"
#include "win32/module.h"
#include "win32/os.h"
#include "win32/path.h"
#include "win32/product_keys.h"
#include "win32/text.h"

namespace upgrade {
namespace {

constexpr DWORD kFirstIdBufferSize = 1024;
constexpr char kConsoleMutex[] = "Quarantine Console Mutex";
constexpr char kConsoleResources[] = "cageres.dll";
constexpr UINT kConsoleTitleId = 42516;
constexpr char kBuiltInConsoleTitle[] = "Quorin AntiVirus Quarantine";
constexpr size_t kTitleSize = 256;

using EnumProcessesCall = BOOL WINAPI(DWORD*, DWORD, DWORD*);
using EnumProcessModulesCall = BOOL WINAPI(HANDLE, HMODULE*, DWORD, DWORD*);
using GetModuleFileNameExCall = DWORD WINAPI(HANDLE, HMODULE, char*, DWORD);
using TaskVisitor = BOOL WINAPI(DWORD thread, WORD module16, WORD task16, char* module_name, char* file, LPARAM user);
using VdmEnumTaskWowExCall = INT WINAPI(DWORD process, TaskVisitor* visit, LPARAM user);

using CreateSnapshotCall = HANDLE WINAPI(DWORD, DWORD);
using Process32Call = BOOL WINAPI(HANDLE, PROCESSENTRY32*);
using Module32Call = BOOL WINAPI(HANDLE, MODULEENTRY32*);

struct TaskListing {
    const ProcessVisitor* visit;
    DWORD process;
    bool stopped = false;
};

// Answers TRUE to end the listing, which is how the debugging library is told to stop.
BOOL WINAPI VisitTask(DWORD, WORD, WORD task, char*, char* file, LPARAM user) {
    auto* listing = reinterpret_cast<TaskListing*>(user);
    listing->stopped = !(*listing->visit)(listing->process, task, file ? file : "");
    return listing->stopped;
}

std::string ProcessFile(DWORD id, EnumProcessModulesCall* enum_modules, GetModuleFileNameExCall* module_file) {
    const win32::Handle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, id));
    if (!process) return {};
    HMODULE first = nullptr;
    DWORD needed = 0;
    if (!enum_modules(process.Get(), &first, sizeof first, &needed)) return {};
    char file[MAX_PATH] = {};
    const DWORD length = module_file(process.Get(), first, file, sizeof file);
    return std::string(file, length < sizeof file ? length : 0);
}

int ListNtProcesses(const ProcessVisitor& visit) {
    const win32::Library status(LoadLibraryA("PSAPI.DLL"));
    const win32::Library dos(LoadLibraryA("VDMDBG.DLL"));
    auto* enum_processes = win32::FindExport<EnumProcessesCall>(status.Get(), "EnumProcesses");
    auto* enum_modules = win32::FindExport<EnumProcessModulesCall>(status.Get(), "EnumProcessModules");
    auto* module_file = win32::FindExport<GetModuleFileNameExCall>(status.Get(), "GetModuleFileNameExA");
    auto* enum_tasks = win32::FindExport<VdmEnumTaskWowExCall>(dos.Get(), "VDMEnumTaskWOWEx");
    if (!enum_processes || !enum_modules || !module_file || !enum_tasks) return 0;

    std::vector<DWORD> ids;
    DWORD returned = 0;
    for (DWORD size = kFirstIdBufferSize;; size *= 2) {
        ids.resize(size / sizeof(DWORD));
        if (!enum_processes(ids.data(), size, &returned)) return 0;
        if (returned != size) break;
    }
    ids.resize(returned / sizeof(DWORD));

    for (const DWORD id : ids) {
        const std::string file = ProcessFile(id, enum_modules, module_file);
        if (!visit(id, 0, file)) break;
        if (file.size() >= 9 && win32::EqualsIgnoreCase(std::string_view(file).substr(file.size() - 9), "NTVDM.EXE")) {
            TaskListing listing{&visit, id};
            enum_tasks(id, VisitTask, reinterpret_cast<LPARAM>(&listing));
            if (listing.stopped) break;
        }
    }
    return 1;
}

// Windows 98 names the full path of a process's program; where a snapshot gives the bare name, its first module
// has the path.
std::string FullProgramPath(const PROCESSENTRY32& entry, CreateSnapshotCall* snapshot, Module32Call* first_module) {
    const std::string file = win32::FieldText(entry.szExeFile);
    if (file.find('\\') != std::string::npos || !first_module) return file;
    const win32::Handle modules(snapshot(TH32CS_SNAPMODULE, entry.th32ProcessID));
    MODULEENTRY32 module{};
    module.dwSize = sizeof module;
    if (!modules || !first_module(modules.Get(), &module)) return file;
    const std::string path = win32::FieldText(module.szExePath);
    return win32::EqualsIgnoreCase(win32::FileNamePart(path), file) ? path : file;
}

int List9xProcesses(const ProcessVisitor& visit) {
    const HMODULE kernel = GetModuleHandleA("Kernel32.DLL");
    auto* snapshot = win32::FindExport<CreateSnapshotCall>(kernel, "CreateToolhelp32Snapshot");
    auto* first = win32::FindExport<Process32Call>(kernel, "Process32First");
    auto* next = win32::FindExport<Process32Call>(kernel, "Process32Next");
    auto* first_module = win32::FindExport<Module32Call>(kernel, "Module32First");
    if (!snapshot || !first || !next) return 0;
    const win32::Handle processes(snapshot(TH32CS_SNAPPROCESS, 0));
    if (!processes) return 0;
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = first(processes.Get(), &entry); more; more = next(processes.Get(), &entry)) {
        if (!visit(entry.th32ProcessID, 0, FullProgramPath(entry, snapshot, first_module))) break;
    }
    return 1;
}

}  // namespace

int ProcessList(const ProcessVisitor& visit) {
    // A failed version query leaves the platform 0, which is neither family.
    const DWORD platform = win32::OsVersion().dwPlatformId;
    if (platform == VER_PLATFORM_WIN32_NT) return ListNtProcesses(visit);
    if (platform == VER_PLATFORM_WIN32_WINDOWS) return List9xProcesses(visit);
    return 0;
}

bool WindowClassExists(const char* class_name) { return FindWindowA(class_name, nullptr) != nullptr; }

DWORD ProcessChecks::FindProcess(const std::string& name, bool rescan, bool name_only) {
    if (rescan || files_.empty()) {
        files_.clear();
        ids_.clear();
        const int listed = ProcessList([&](DWORD id, WORD, const std::string& file) {
            ids_.push_back(id);
            files_.push_back(file);
            return true;
        });
        if (!listed) {
            files_.clear();
            ids_.clear();
        }
    }
    for (size_t i = 0; i < files_.size(); ++i) {
        const std::string& file = files_[i];
        if (name_only) {
            const size_t backslash = win32::FindLast(file, "\\");
            if (backslash == std::string::npos) continue;
            if (win32::EqualsIgnoreCase(std::string_view(file).substr(backslash + 1), name)) return ids_[i];
        } else if (win32::EqualsIgnoreCase(file, name)) {
            return ids_[i];
        }
    }
    return 0;
}

BOOL CALLBACK ProcessChecks::VisitWindow(HWND window, LPARAM self_value) {
    auto* self = reinterpret_cast<ProcessChecks*>(self_value);
    char title[kTitleSize] = {};
    GetWindowTextA(window, title, sizeof title);
    if (!IsWindowVisible(window)) return TRUE;
    if (!self->search_title_.empty() && !win32::StartsWithIgnoreCase(title, self->search_title_)) return TRUE;
    self->window_found_ = window;
    return FALSE;
}

HWND ProcessChecks::FindWindowByTitle(const std::string& title) {
    search_title_ = title;
    window_found_ = nullptr;
    EnumWindows(VisitWindow, reinterpret_cast<LPARAM>(this));
    return window_found_;
}

HWND ProcessChecks::IsQuarantineConsoleRunning() {
    const char* value = RunningFamily() == WindowsFamily::Nt ? "QRNNT" : "QRN95";
    const auto key = win32::Key::Open(HKEY_LOCAL_MACHINE, win32::kInstalledAppsKey, KEY_READ);
    if (!key) return nullptr;
    const auto folder = ReadLimitedText(key->Get(), value, MAX_PATH);
    if (!folder) return nullptr;

    {
        const win32::Handle mutex(CreateMutexA(nullptr, FALSE, kConsoleMutex));
        if (!mutex || GetLastError() != ERROR_ALREADY_EXISTS) return nullptr;
    }

    std::string title;
    // Read as data: none of the library's code may run in the install script's process.
    const win32::Library resources(
        LoadLibraryExA(win32::AppendPathPart(*folder, kConsoleResources).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
    if (resources) {
        char text[kTitleSize] = {};
        const int length = LoadStringA(resources.Get(), kConsoleTitleId, text, sizeof text);
        title.assign(text, length > 0 ? length : 0);
    }
    if (title.empty()) title = kBuiltInConsoleTitle;
    return FindWindowByTitle(title);
}

}  // namespace upgrade
