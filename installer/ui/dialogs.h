#pragma once

#include <windows.h>

namespace installer {

// The answers of the failure dialog.
inline constexpr int kProceedWithNextProduct = 0;
inline constexpr int kCancelPackage = IDOK;
inline constexpr int kCancelAndRollback = IDCANCEL;

// Asks what to do after a product of the Install round failed or was cancelled. At UI levels 0 and 1 the answer is
// kProceedWithNextProduct without a dialog; only the three buttons end the dialog.
int AskAfterFailure(bool cancelled);

// Asks, with a countdown when the package sets one, whether to reboot now. True to reboot; at UI levels 0 and 1 true
// without a dialog.
bool AskReboot(bool package_finished);

}  // namespace installer
