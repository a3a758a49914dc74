// Ocxfix.exe: registers the product's control libraries again.
#include <windows.h>

#include "maintenance/common/installed_os.h"
#include "maintenance/ocxfix/controls.h"
#include "win32/boundary.h"

namespace {

enum ExitCode { kNothingRegistered = 0, kRegistrationRan = 1 };

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, char*, int) {
    return win32::NoThrow(kNothingRegistered, [] {
        if (maintenance::ReportOsMismatch()) return kNothingRegistered;
        maintenance::RegisterControls();
        return kRegistrationRan;
    });
}
