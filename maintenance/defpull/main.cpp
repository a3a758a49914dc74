// Defpull.exe: runs one definitions update through the update client and logs its result.
#include <windows.h>

#include "maintenance/common/installed_os.h"
#include "maintenance/defpull/update.h"
#include "win32/boundary.h"
#include "win32/handle.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, char* arguments, int) {
    win32::NoThrow([&] {
        if (maintenance::ReportOsMismatch()) return;
        const win32::Handle only_instance(CreateMutexA(nullptr, FALSE, "Defpull Is Running"));
        if (!only_instance || GetLastError() == ERROR_ALREADY_EXISTS) return;
        maintenance::RunUpdate(arguments);
    });
    return 0;
}
