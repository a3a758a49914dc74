#pragma once

#include <windows.h>

#include <msi.h>
#include <msiquery.h>

// The Windows Installer, bound when it is first needed rather than imported: the installer must start where the
// engine is missing, and it uses the engine that its own Setup round may just have installed.
namespace installer {

struct WindowsInstaller {
    decltype(&MsiSetInternalUI) SetInternalUI;
    decltype(&MsiSetExternalUIA) SetExternalUI;
    decltype(&MsiEnableLogA) EnableLog;
    decltype(&MsiInstallProductA) InstallProduct;
    decltype(&MsiQueryProductStateA) QueryProductState;
    decltype(&MsiEnumProductsA) EnumProducts;
    decltype(&MsiOpenDatabaseA) OpenDatabase;
    decltype(&MsiDatabaseOpenViewA) DatabaseOpenView;
    decltype(&MsiViewExecute) ViewExecute;
    decltype(&MsiViewFetch) ViewFetch;
    decltype(&MsiRecordGetStringA) RecordGetString;
    decltype(&MsiViewClose) ViewClose;
    decltype(&MsiCloseHandle) CloseHandle;
};

// The engine's functions, or null while it cannot be loaded whole. A failed attempt is made again at the next call.
const WindowsInstaller* BindWindowsInstaller();

// The result that stands for an engine that is not there.
inline constexpr UINT kNoEngine = ERROR_INSTALL_SERVICE_FAILURE;

}  // namespace installer
