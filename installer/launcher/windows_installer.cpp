#include "installer/launcher/windows_installer.h"

#include "win32/module.h"

namespace installer {
namespace {

// The Windows Installer numbers its exports the same in every version, so each function is found by its ordinal.
template <typename Function>
bool Bind(HMODULE module, Function& function, WORD ordinal) {
    function = win32::FindExport<std::remove_pointer_t<Function>>(module, MAKEINTRESOURCEA(ordinal));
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
    const bool whole = Bind(module, candidate.CloseHandle, 8) && Bind(module, candidate.DatabaseOpenView, 31) &&
                       Bind(module, candidate.EnumProducts, 44) && Bind(module, candidate.InstallProduct, 87) &&
                       Bind(module, candidate.OpenDatabase, 91) && Bind(module, candidate.QueryProductState, 112) &&
                       Bind(module, candidate.RecordGetString, 117) && Bind(module, candidate.SetExternalUI, 136) &&
                       Bind(module, candidate.SetInternalUI, 141) && Bind(module, candidate.ViewClose, 158) &&
                       Bind(module, candidate.ViewExecute, 159) && Bind(module, candidate.ViewFetch, 160) &&
                       Bind(module, candidate.EnableLog, 168);
    if (!whole) {
        FreeLibrary(module);
        return nullptr;
    }
    engine = candidate;
    bound = true;
    return &engine;
}

}  // namespace installer
