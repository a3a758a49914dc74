#include "win32/process.h"

namespace win32 {

std::optional<Process> Process::Start(std::string command_line, const ProcessOptions& options) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    if (options.show_window) {
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = *options.show_window;
    }
    PROCESS_INFORMATION started{};
    if (!CreateProcessA(nullptr, command_line.data(), nullptr, nullptr, FALSE, options.flags, nullptr, options.folder,
                        &startup, &started)) {
        return std::nullopt;
    }
    CloseHandle(started.hThread);
    return Process(Handle(started.hProcess), started.dwProcessId);
}

std::optional<DWORD> Process::Wait(DWORD milliseconds) const {
    DWORD code = 0;
    if (WaitForSingleObject(Get(), milliseconds) != WAIT_OBJECT_0) return std::nullopt;
    if (!GetExitCodeProcess(Get(), &code)) return std::nullopt;
    return code;
}

}  // namespace win32
