// What the windows of the installer share inside this library.
#pragma once

#include <windows.h>

#include "installer/package/package_format.h"

namespace installer::ui {

HINSTANCE Instance();
// The run's options; a zeroed block until SetUiOptions.
const PackageOptions& Options();

// Moves `window` to the middle of `over`, by their window rectangles. True when the move succeeded.
bool CentreOver(HWND window, HWND over, HWND insert_after);

}  // namespace installer::ui
