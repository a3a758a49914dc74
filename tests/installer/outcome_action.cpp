// Custom actions that end a package's install with a chosen result, or hold it until the test lets it go.
#include <windows.h>

#include <msi.h>

#include "tests/installer/holding.h"

extern "C" UINT __stdcall Fail(MSIHANDLE) { return ERROR_INSTALL_FAILURE; }
extern "C" UINT __stdcall Cancel(MSIHANDLE) { return ERROR_INSTALL_USEREXIT; }
extern "C" UINT __stdcall Hold(MSIHANDLE) {
    test::HoldUntilReleased(test::kActionBegan, test::kActionReleased);
    return ERROR_SUCCESS;
}
