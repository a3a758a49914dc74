#include "upgrade/osw_log.h"

#include <richedit.h>

#include "upgrade/paths.h"
#include "upgrade/registry_value.h"
#include "win32/guarded_read.h"
#include "win32/registry.h"
#include "win32/text.h"

namespace upgrade {
namespace {

constexpr char kMakerKey[] = "Software\\Veltrano";
constexpr char kLogFileName[] = "Osw.Log";

struct LogSettings {
    std::optional<std::string> folder;
    DWORD commit_per_line = 0;
};

LogSettings ReadLogSettings() {
    LogSettings settings;
    const auto key = win32::Key::Open(HKEY_LOCAL_MACHINE, kMakerKey, KEY_QUERY_VALUE);
    if (!key) return settings;
    settings.folder = ReadLimitedText(key->Get(), "OswLogPath");
    // Four bytes, whatever their type.
    DWORD commit = 0;
    DWORD type = REG_NONE;
    DWORD size = sizeof commit;
    if (RegQueryValueExA(key->Get(), "OswLogCommit", nullptr, &type, reinterpret_cast<BYTE*>(&commit), &size) ==
        ERROR_SUCCESS) {
        settings.commit_per_line = commit;
    }
    return settings;
}

std::optional<win32::File> CreateExclusive(const std::string& path, DWORD disposition) {
    return win32::File::Open(path, GENERIC_WRITE, 0, disposition);
}

}  // namespace

void OswLog::Start() {
    off_ = true;
    const LogSettings settings = ReadLogSettings();
    commit_per_line_ = settings.commit_per_line;
    if (!settings.folder) return;
    const std::string& folder = *settings.folder;
    if (!DirectoryExists(folder) && CreateDirectoryTree(folder) != 0) return;
    std::string base = folder;
    AppendPath(base, kLogFileName);
    std::string unique;
    if (!MakeUniqueFileName(base, unique)) return;

    file_ = CreateExclusive(unique, CREATE_ALWAYS);
    if (!file_) return;
    path_ = unique;
    off_ = false;
    if (commit_per_line_) file_.reset();
    Write("Oldsweep InitInstance - logging session started.");
    if (commit_per_line_) Write("Oldsweep log will be committed on each write. (OswLogCommit)");
}

void OswLog::Stop() {
    trace_control_ = nullptr;
    Write("Oldsweep ExitInstance - logging session stopped.");
    file_.reset();
    off_ = true;
}

int OswLog::Write(std::string text, bool bold) {
    if (!text.ends_with('\n')) text += "\r\n";
    ShowInTraceWindow(text, bold);
    if (!off_) WriteToFile(text);
    return 1;
}

HWND OswLog::TraceWindow() const {
    if (!trace_control_) return nullptr;
    HWND window = nullptr;
    const auto* const handle = static_cast<const BYTE*>(trace_control_) + OSW_TRACE_WINDOW_HANDLE_OFFSET;
    if (!win32::GuardedRead(&window, handle, sizeof window)) return nullptr;
    return IsWindow(window) ? window : nullptr;
}

void OswLog::ShowInTraceWindow(const std::string& text, bool bold) const {
    const HWND window = TraceWindow();
    if (!window) return;
    CHARRANGE end{-1, -1};
    SendMessageA(window, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&end));
    CHARFORMATA format{};
    format.cbSize = sizeof format;
    format.dwMask = CFM_BOLD;
    // Plain lines are set plain as well: at the end of the text a control may carry on the format of an earlier line.
    format.dwEffects = bold ? CFE_BOLD : 0;
    SendMessageA(window, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
    SendMessageA(window, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
    if (bold) {
        format.dwEffects = 0;
        SendMessageA(window, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
    }
}

void OswLog::WriteToFile(const std::string& text) {
    if (!commit_per_line_) {
        if (file_) file_->Write(text);
        return;
    }
    // Another program may read the log between two lines; a line that finds the file locked is dropped.
    const auto file = CreateExclusive(path_, OPEN_ALWAYS);
    if (!file || SetFilePointer(file->Get(), 0, nullptr, FILE_END) == INVALID_SET_FILE_POINTER) return;
    file->Write(text);
}

LoggedStep::LoggedStep(OswLog& log, std::string entry) : log_(log), entry_(std::move(entry)) {
    log_.Write(entry_, true);
}

int LoggedStep::Return(int result) const {
    log_.Write(win32::Format("%s returned %d", entry_.c_str(), result));
    return result;
}

}  // namespace upgrade
