// Zezudavav.exe: makes sure that the product's folder has the file that tells where the virus definitions lie.
#include <windows.h>

#include "maintenance/zezudavav/location_file.h"
#include "win32/boundary.h"

namespace {

enum ExitCode { kFileIsThere = 0, kNoFile = 1 };

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, char*, int) {
    return win32::NoThrow(false, maintenance::EnsureLocationFile) ? kFileIsThere : kNoFile;
}
