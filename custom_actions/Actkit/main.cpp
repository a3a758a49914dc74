#include "custom_actions/Actkit/actkit.h"
#include "custom_actions/Actkit/binary_files.h"
#include "custom_actions/Actkit/disk_space.h"
#include "custom_actions/Actkit/option_file.h"
#include "custom_actions/Actkit/target_path.h"
#include "custom_actions/common/log.h"
#include "custom_actions/common/session.h"
#include "win32/boundary.h"

using custom_actions::kFailure;
using custom_actions::kSuccess;

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, void*) {
    if (reason == DLL_PROCESS_ATTACH) {
        custom_actions::KeepModuleInstance(module);
        DisableThreadLibraryCalls(module);
    }
    return TRUE;
}

UINT WINAPI fnMSIFailInstallCheck(MSIHANDLE) { return custom_actions::kSuspended; }

UINT WINAPI fnMSILoadPropertyFile(MSIHANDLE install) {
    return win32::NoThrow(kSuccess, [&] { return actkit::LoadOptionFile(install); });
}

UINT WINAPI fnMSISavePropertyFile(MSIHANDLE install) {
    return win32::NoThrow(kSuccess, [&] { return actkit::SaveOptionFile(install); });
}

UINT WINAPI fnMSICheckDiskSpace(MSIHANDLE install) {
    return win32::NoThrow(kFailure, [&] { return actkit::CheckDiskSpace(install); });
}

UINT WINAPI fnSetTargetPath(MSIHANDLE install) {
    win32::NoThrow([&] { actkit::SetTargetPath(install); });
    return kSuccess;
}

UINT WINAPI InstallVelPkgBinaryFiles(MSIHANDLE install) {
    return win32::NoThrow(custom_actions::kFunctionFailed, [&] { return actkit::InstallBinaryFiles(install); });
}

UINT WINAPI RemoveVelPkgBinaryFiles(MSIHANDLE install) {
    win32::NoThrow([&] { actkit::RemoveBinaryFiles(install); });
    return kSuccess;
}
