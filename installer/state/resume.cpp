#include "installer/state/resume.h"

#include "installer/state/state_store.h"
#include "win32/module.h"
#include "win32/os.h"
#include "win32/process.h"
#include "win32/registry.h"

namespace installer {
namespace {

constexpr REGSAM kWriteAccess = KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Only on the NT family must a process hold the privilege to shut the system down.
void EnableShutdownPrivilege() {
    win32::Handle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token.Receive())) return;
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (!LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &privileges.Privileges[0].Luid)) return;
    AdjustTokenPrivileges(token.Get(), FALSE, &privileges, 0, nullptr, nullptr);
}

}  // namespace

std::string_view ArgumentTail(std::string_view command_line) {
    size_t position = 0;
    if (command_line.starts_with('"')) {
        const size_t closing = command_line.find('"', 1);
        position = closing == std::string_view::npos ? command_line.size() : closing + 1;
    } else {
        while (position < command_line.size() && !IsBlank(command_line[position])) ++position;
    }
    while (position < command_line.size() && IsBlank(command_line[position])) ++position;
    return command_line.substr(position);
}

std::string ResumeCommandLine(const std::string& program, std::string_view command_line, bool add_resumed,
                              bool add_no_interaction) {
    std::string line = win32::Quote(program) + ' ';
    line += ArgumentTail(command_line);
    if (add_resumed) line += " /z";
    if (add_no_interaction) line += " /nosp";
    return line;
}

bool RegisterResume(bool add_resumed, bool add_no_interaction) {
    if (const auto restart = win32::Key::Open(HKEY_LOCAL_MACHINE, kRestartKey, kWriteAccess)) {
        if (restart->WriteDword(kRestartValue, 1)) return true;
    }
    const std::string line = ResumeCommandLine(win32::ModulePath(), GetCommandLineA(), add_resumed, add_no_interaction);
    const auto run_once = win32::Key::Create(HKEY_CURRENT_USER, kRunOnceKey, kWriteAccess);
    return run_once && run_once->WriteString(kResumeEntry, line);
}

bool UnregisterResume() {
    if (const auto restart = win32::Key::Open(HKEY_LOCAL_MACHINE, kRestartKey, kWriteAccess)) {
        if (restart->WriteDword(kRestartValue, 0)) return true;
    }
    const auto run_once = win32::Key::Open(HKEY_CURRENT_USER, kRunOnceKey, kWriteAccess);
    return run_once && run_once->DeleteValue(kResumeEntry);
}

DWORD ResumeDelay(std::optional<DWORD> stored) {
    const DWORD delay = stored.value_or(kDefaultResumeDelay);
    return delay > kMaxResumeDelay ? kMaxResumeDelay : delay;
}

void WaitResumeDelay() {
    if (const DWORD delay = ResumeDelay(ReadStateDword(kResumeDelayValue))) Sleep(delay);
}

bool RebootSystem(bool force) {
    if (win32::IsNtFamily()) EnableShutdownPrivilege();
    return ExitWindowsEx(EWX_REBOOT | (force ? EWX_FORCE : 0), 0);
}

}  // namespace installer
