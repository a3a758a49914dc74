#include "upgrade/forced_removal.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

#include "upgrade/oldsweep_app.h"
#include "win32/file.h"
#include "win32/folder.h"
#include "win32/os.h"
#include "win32/text.h"

namespace upgrade {
namespace {

constexpr char kRenameSection[] = "Rename";
// As long as "NUL", so that turning the placeholder into a delete moves nothing after it.
constexpr char kPlaceholderKey[] = "KJX";
constexpr char kDeleteKey[] = "NUL";
constexpr DWORD kShortPathRoom = MAX_PATH - 1;

std::string ShortForm(const std::string& path) {
    char buffer[MAX_PATH] = {};
    const DWORD length = GetShortPathNameA(path.c_str(), buffer, kShortPathRoom);
    return length == 0 || length >= kShortPathRoom ? std::string() : std::string(buffer, length);
}

// Where the line "KJX=<path>" that the profile call wrote begins, in the file's "[Rename]" section.
size_t FindPlaceholder(const std::string& text, const std::string& path) {
    const std::string wanted = std::string(kPlaceholderKey) + "=" + path;
    bool in_rename = false;
    for (size_t start = 0; start < text.size();) {
        const size_t end = std::min(text.find('\n', start), text.size());
        std::string_view line(text.data() + start, end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.starts_with('[')) {
            in_rename = win32::StartsWithIgnoreCase(line, std::string("[") + kRenameSection + "]");
        } else if (in_rename && win32::EqualsIgnoreCase(line, wanted)) {
            return start;
        }
        start = end + 1;
    }
    return std::string::npos;
}

int ScheduleInWininit(COldsweepApp& app, const std::string& path) {
    const std::string file = win32::WindowsFolder() + "\\WININIT.INI";
    app.OswLog(win32::Format("FileInUseHandler: Using WinInit.ini: %s", path.c_str()));
    WritePrivateProfileStringA(kRenameSection, kPlaceholderKey, path.c_str(), file.c_str());
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, file.c_str());

    auto text = win32::ReadWholeFile(file);
    const size_t at = text ? FindPlaceholder(*text, path) : std::string::npos;
    if (at != std::string::npos) {
        text->replace(at, std::strlen(kDeleteKey), kDeleteKey);
        if (win32::WriteWholeFile(file, *text)) return 1;
    }
    // Left in place, the placeholder would rename the path to "KJX" at the next start.
    WritePrivateProfileStringA(kRenameSection, kPlaceholderKey, nullptr, file.c_str());
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, file.c_str());
    return 0;
}

}  // namespace

int ForceRemoveDirectory(COldsweepApp& app, const char* path) {
    app.OswLog(win32::Format("ForceRemoveDirectory: Attempting to force remove: %s", path ? path : ""));
    if (!path || !*path) return 0;
    if (RemoveDirectoryA(path)) {
        app.OswLog("ForceRemoveDirectory: Successful deletion");
        return 1;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_PATH_NOT_FOUND || error == ERROR_FILE_NOT_FOUND) return 0;
    app.OswLog("ForceRemoveDirectory: Using FileInUseHandler");
    FileInUseHandler(app, path);
    return 0;
}

int FileInUseHandler(COldsweepApp& app, const std::string& long_path) {
    app.OswLog(win32::Format("Using FileInUseHandler: %s", long_path.c_str()));
    const std::string short_path = ShortForm(long_path);
    app.OswLog(win32::Format("Using FileInUseHandler for ShortName: %s", short_path.c_str()));
    switch (win32::OsVersion().dwPlatformId) {
        case VER_PLATFORM_WIN32_NT: {
            // The NT family takes long names at its start as well.
            const std::string& path = short_path.empty() ? long_path : short_path;
            app.OswLog(win32::Format("FileInUseHandler: Using MoveFileEx: %s", path.c_str()));
            return MoveFileExA(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) ? 1 : 0;
        }
        case VER_PLATFORM_WIN32_WINDOWS:
            // WININIT.INI is worked off before long names are known.
            return short_path.empty() ? 0 : ScheduleInWininit(app, short_path);
        default: return 0;
    }
}

}  // namespace upgrade
