// Trellex.exe: installs the solution package that is its own file, round by round, and goes on after a reboot.
#include <windows.h>

#include "installer/flow/main_flow.h"
#include "win32/boundary.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, char*, int) {
    return win32::NoThrow(installer::kExitStopped, [&] { return installer::RunInstaller(instance); });
}
