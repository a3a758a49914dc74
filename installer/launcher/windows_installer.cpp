#include "installer/launcher/windows_installer.h"

#include "win32/module.h"

namespace installer {
namespace {

template <typename Function>
bool Bind(HMODULE module, Function& function, const char* name) {
    function = win32::FindExport<std::remove_pointer_t<Function>>(module, name);
    return function != nullptr;
}

}  // namespace

const WindowsInstaller* BindWindowsInstaller() {
    static WindowsInstaller engine{};
    static bool bound = false;
    if (bound) return &engine;
    // The library stays loaded for the rest of the process.
    const HMODULE module = LoadLibraryA("msi.dll");
    if (!module) return nullptr;
    WindowsInstaller candidate{};
    const bool whole =
        Bind(module, candidate.SetInternalUI, "MsiSetInternalUI") &&
        Bind(module, candidate.SetExternalUI, "MsiSetExternalUIA") &&
        Bind(module, candidate.EnableLog, "MsiEnableLogA") &&
        Bind(module, candidate.InstallProduct, "MsiInstallProductA") &&
        Bind(module, candidate.QueryProductState, "MsiQueryProductStateA") &&
        Bind(module, candidate.EnumProducts, "MsiEnumProductsA") &&
        Bind(module, candidate.OpenDatabase, "MsiOpenDatabaseA") &&
        Bind(module, candidate.DatabaseOpenView, "MsiDatabaseOpenViewA") &&
        Bind(module, candidate.ViewExecute, "MsiViewExecute") && Bind(module, candidate.ViewFetch, "MsiViewFetch") &&
        Bind(module, candidate.RecordGetString, "MsiRecordGetStringA") &&
        Bind(module, candidate.ViewClose, "MsiViewClose") && Bind(module, candidate.CloseHandle, "MsiCloseHandle");
    if (!whole) {
        FreeLibrary(module);
        return nullptr;
    }
    engine = candidate;
    bound = true;
    return &engine;
}

}  // namespace installer
