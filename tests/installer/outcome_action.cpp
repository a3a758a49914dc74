// Custom actions that end a package's install with a chosen result.
#include <windows.h>

#include <msi.h>

extern "C" UINT __stdcall Fail(MSIHANDLE) { return ERROR_INSTALL_FAILURE; }
extern "C" UINT __stdcall Cancel(MSIHANDLE) { return ERROR_INSTALL_USEREXIT; }
