// Tidyaway.exe: removes what an uninstall listed in the registry, and itself. A running program cannot delete its
// own file, so when started without arguments it hands the work to a temporary copy.
#include <windows.h>

#include <cstdlib>

#include "maintenance/tidyaway/clean_up.h"
#include "maintenance/tidyaway/relaunch.h"
#include "win32/boundary.h"

namespace {

void CleanUp(const char* launcher_handle, const char* launcher_path) {
    maintenance::WaitForLauncher(launcher_handle);
    if (launcher_path) DeleteFileA(launcher_path);
    maintenance::DeleteListedFiles();
    maintenance::DeleteListedDirectories();
    maintenance::DeleteCleanupKeys();
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, char*, int) {
    win32::NoThrow([] {
        if (__argc < 2) return maintenance::StartTemporaryCopy();
        CleanUp(__argv[1], __argc > 2 ? __argv[2] : nullptr);
    });
    return 0;
}
