#include "maintenance/tidyaway/relaunch.h"

#include <cstdlib>

#include "win32/file.h"
#include "win32/folder.h"
#include "win32/module.h"
#include "win32/process.h"
#include "win32/text.h"

namespace maintenance {
namespace {

constexpr DWORD kLauncherLingerMs = 1000;
constexpr DWORD kCopyDelayMs = 1500;

struct TemporaryCopy {
    std::string path;
    win32::File delete_on_close;
};

std::optional<TemporaryCopy> MakeTemporaryCopy(const std::string& program) {
    const std::string folder = win32::TempFolder();
    char path[MAX_PATH];
    if (folder.empty() || !GetTempFileNameA(folder.c_str(), "TDY", 0, path)) return std::nullopt;

    // The copy of a read-only program is read-only too, and could not be deleted.
    if (CopyFileA(program.c_str(), path, FALSE) && SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL)) {
        auto file = win32::File::Open(path, 0, FILE_SHARE_READ, OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE);
        if (file) return TemporaryCopy{path, std::move(*file)};
    }
    win32::ForceDeleteFile(path);
    return std::nullopt;
}

bool StartDetachedWithHandles(const std::string& program, std::string command_line) {
    STARTUPINFOA startup{};
    GetStartupInfoA(&startup);
    startup.lpReserved = nullptr;
    PROCESS_INFORMATION started{};
    if (!CreateProcessA(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, DETACHED_PROCESS, nullptr,
                        nullptr, &startup, &started)) {
        return false;
    }
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return true;
}

}  // namespace

void StartTemporaryCopy() {
    const std::string program = win32::ModulePath();
    const auto copy = MakeTemporaryCopy(program);
    if (!copy) return;
    const win32::Handle launcher(OpenProcess(SYNCHRONIZE, TRUE, GetCurrentProcessId()));
    if (!launcher) return;

    const std::string command_line = win32::Format("%s %lu %s", win32::Quote(copy->path).c_str(),
                                                   HandleToULong(launcher.Get()), win32::Quote(program).c_str());
    // The copy gets time to load before the handle that keeps its file is closed.
    if (StartDetachedWithHandles(copy->path, command_line)) Sleep(kLauncherLingerMs);
}

void WaitForLauncher(const char* handle_text) {
    const long value = std::strtol(handle_text, nullptr, 10);
    // The negative values stand for this process and thread, for which the wait would never end.
    const win32::Handle launcher(value > 0 ? LongToHandle(value) : nullptr);
    Sleep(kCopyDelayMs);
    if (launcher) WaitForSingleObject(launcher.Get(), INFINITE);
}

}  // namespace maintenance
