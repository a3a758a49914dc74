#pragma once

#include <windows.h>

// The installer's run: the start-up gates, the rounds over the package's entries, and the end of the package with
// its reboot decision.
namespace installer {

inline constexpr int kExitRoundsReached = 0;  // whatever the products did; the log and result file tell
inline constexpr int kExitStopped = 1;        // the run stopped before the rounds

int RunInstaller(HINSTANCE instance);

}  // namespace installer
