#include "installer/log/install_log.h"

#include "installer/messages/message_table.h"
#include "installer/state/state_store.h"
#include "win32/file.h"
#include "win32/folder.h"
#include "win32/module.h"
#include "win32/path.h"
#include "win32/text.h"

namespace installer {
namespace {

constexpr size_t kMaxStamp = 63;
constexpr size_t kMaxLine = 1023;

std::optional<std::string> Environment(const char* name) {
    char value[MAX_PATH];
    const DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
    if (length == 0 || length >= sizeof value) return std::nullopt;
    return std::string(value, length);
}

std::string DefaultLogPath() {
    std::string folder = Environment("TEMP").value_or(Environment("TMP").value_or(""));
    if (folder.empty()) folder = win32::AppendPathPart(win32::WindowsFolder(), "TEMP");
    SYSTEMTIME now{};
    GetSystemTime(&now);
    return win32::AppendPathPart(folder, DefaultLogName(win32::ModulePath(), now));
}

// The stored path must name the same file after a reboot, whatever the current folder is then.
std::string AbsolutePath(const std::string& path) {
    if (std::string full = win32::FullPath(path); !full.empty()) return full;
    if (!win32::FolderPart(path).empty()) return path;
    return win32::AppendPathPart(win32::ParentFolder(win32::WindowsFolder()), path);
}

}  // namespace

std::string DefaultLogName(const std::string& program_path, const SYSTEMTIME& utc) {
    return win32::StripExtension(win32::FileNamePart(program_path)) +
           win32::Format("-%04d%02d%02d%02d%02d%02d%04d.log", utc.wYear, utc.wMonth, utc.wDay, utc.wHour, utc.wMinute,
                         utc.wSecond, utc.wMilliseconds);
}

std::string FormatLogStamp() {
    char date[64] = "";
    char time[32] = "";
    GetDateFormatA(LOCALE_USER_DEFAULT, 0, nullptr, nullptr, date, sizeof date);
    GetTimeFormatA(LOCALE_USER_DEFAULT, 0, nullptr, nullptr, time, sizeof time);
    std::string stamp = std::string(date) + ' ' + time + ": ";
    if (stamp.size() > kMaxStamp) stamp.resize(kMaxStamp);
    return stamp;
}

std::string FillFormat(const std::string& format, const std::optional<std::string>& argument) {
    std::string text = format;
    if (const size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, argument.value_or("(null)"));
    if (text.size() > kMaxLine) text.resize(kMaxLine);
    return text;
}

bool InstallLog::Open(const std::optional<std::wstring>& path) {
    std::optional<std::string> narrow;
    if (path && !path->empty()) narrow = win32::ToAnsi(*path);
    if (narrow && narrow->empty()) narrow.reset();
    return OpenA(narrow);
}

bool InstallLog::OpenA(const std::optional<std::string>& path) {
    path_.clear();
    const auto kept = ReadStateString(kLogValue);
    std::string chosen;
    if (kept) {
        chosen = *kept;
    } else if (path && !path->empty()) {
        chosen = AbsolutePath(*path);
    } else {
        chosen = AbsolutePath(DefaultLogPath());
    }

    // A drive's root, or no folder at all, is taken as there. Where a file stands in the folder's place, the open
    // below fails.
    const std::string folder = win32::FolderPart(chosen);
    bool ready = folder.size() <= 3 || win32::CreateFolderChain(folder) == ERROR_SUCCESS;
    if (ready) {
        const auto file = win32::File::Open(chosen, GENERIC_WRITE, FILE_SHARE_READ, kept ? OPEN_ALWAYS : CREATE_ALWAYS);
        ready = file && (kept || !utf16_ || file->Write("\xFF\xFE", 2));
    }
    if (ready) {
        path_ = chosen;
    } else {
        enabled_ = false;
    }
    if (path_.empty()) {
        DeleteState(kLogValue);
    } else {
        WriteStateString(kLogValue, path_);
    }
    return ready;
}

void InstallLog::WriteLine(const std::string& text) const {
    const auto file = win32::File::Open(path_, GENERIC_WRITE, FILE_SHARE_READ, OPEN_ALWAYS);
    if (!file || SetFilePointer(file->Get(), 0, nullptr, FILE_END) == INVALID_SET_FILE_POINTER) return;
    const std::string stamp = FormatLogStamp();
    if (!utf16_) {
        file->Write(stamp + text + "\r\n");
        return;
    }
    const std::wstring line = win32::ToWide(stamp) + win32::ToWide(text) + L"\r\n";
    file->Write(line.data(), line.size() * sizeof(wchar_t));
}

void InstallLog::Write(const char* format, const std::optional<std::string>& argument) const {
    if (!enabled_ || path_.empty() || !format) return;
    WriteLine(FillFormat(format, argument));
}

void InstallLog::WriteMessage(int message, const std::optional<std::string>& argument) const {
    const auto text = LoadMessageText(message);
    if (!text) return;
    Write(text->c_str(), argument);
}

}  // namespace installer
