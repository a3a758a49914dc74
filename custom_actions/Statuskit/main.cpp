#include "custom_actions/Statuskit/result_text.h"
#include "custom_actions/Statuskit/statuskit.h"
#include "custom_actions/common/log.h"
#include "custom_actions/common/session.h"
#include "win32/boundary.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, void*) {
    if (reason == DLL_PROCESS_ATTACH) {
        custom_actions::KeepModuleInstance(module);
        DisableThreadLibraryCalls(module);
    }
    return TRUE;
}

UINT WINAPI fnMSILoadStatusFile(MSIHANDLE install) {
    return win32::NoThrow(custom_actions::kSuccess, [&] { return statuskit::LoadStatusFile(install); });
}
