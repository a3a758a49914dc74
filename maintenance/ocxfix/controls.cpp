#include "maintenance/ocxfix/controls.h"

#include <windows.h>

#include "win32/module.h"

namespace maintenance {
namespace {

constexpr const char* kControls[] = {"FLPGMAIN.OCX", "PICKTREE.OCX", "HOSTLINK.OCX", "PEERLINK.OCX", "FLPGJOBS.OCX"};

}  // namespace

void RegisterControls() {
    // Windows would otherwise halt an unattended run with a message about a damaged library.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    for (const char* control : kControls) RegisterControl(control);
}

bool RegisterControl(const char* file_name) {
    auto* const register_server = win32::FindExport<HRESULT WINAPI()>(LoadLibraryA(file_name), "DllRegisterServer");
    if (!register_server) return false;
    register_server();
    return true;
}

}  // namespace maintenance
