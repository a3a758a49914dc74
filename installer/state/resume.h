#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

// How a run that a reboot cut short is started again: the resume entry, the wait at a resumed start, and the
// reboot itself.
namespace installer {

// Where an outside restart component takes the wish for a restart; when this key opens for writing, its value
// "Restart" is used in place of the RunOnce entry.
inline constexpr char kRestartKey[] = "Software\\Veltrano\\Wakemill";
inline constexpr char kRestartValue[] = "Restart";
inline constexpr char kRunOnceKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
inline constexpr char kResumeEntry[] = "_Vel_TX_";

// The process command line after the program's own token and the blanks that follow it.
std::string_view ArgumentTail(std::string_view command_line);

// The line that starts the program again: its path in quotes, one blank, the arguments of this run unchanged, then
// " /z" and " /nosp" when asked. It is never shortened, so no argument is lost or cut in half.
std::string ResumeCommandLine(const std::string& program, std::string_view command_line, bool add_resumed,
                              bool add_no_interaction);

// Writes the resume entry for this process. True when it was written.
bool RegisterResume(bool add_resumed, bool add_no_interaction);
bool UnregisterResume();

inline constexpr DWORD kDefaultResumeDelay = 15'000;
inline constexpr DWORD kMaxResumeDelay = 300'000;

// How long a resumed run waits before it goes on, from the stored "ResumeDelay".
DWORD ResumeDelay(std::optional<DWORD> stored);
void WaitResumeDelay();

// Asks Windows to restart, forcing applications closed when `force` is set. True when Windows took the request.
bool RebootSystem(bool force);

}  // namespace installer
