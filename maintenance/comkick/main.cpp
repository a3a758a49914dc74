// Comkick.exe: opens the product's scan dialogs.
#include <windows.h>

#include "maintenance/comkick/scan_dialogs.h"
#include "win32/boundary.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, char*, int) {
    win32::NoThrow(E_FAIL, maintenance::LaunchScanDialogs);
    return 0;
}
