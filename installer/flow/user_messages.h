#pragma once

#include <windows.h>

#include "installer/log/install_log.h"
#include "installer/package/package_format.h"

// The installer's message boxes.
namespace installer {

// Shows a message box with the message's text. With options at UI level 0 or 1 no box is shown and the answer is
// IDYES.
int ShowMessage(int message, UINT style, const PackageOptions* options);

// ShowMessage, then the message into the log when there is one.
void ReportError(int message, UINT style, const PackageOptions* options, const InstallLog* log);

// The usage box, at every UI level, headed by the text of `message` unless it is kNoMessage.
void ShowUsage(int message);

}  // namespace installer
