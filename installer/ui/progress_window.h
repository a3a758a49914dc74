#pragma once

#include <windows.h>

#include <string>

#include "installer/package/package_format.h"

namespace installer {

// Private messages of the progress window.
inline constexpr UINT WM_PKG_MSGTYPE = WM_USER + 1000;  // wParam: a Windows Installer message type; lParam: PostedText
inline constexpr UINT WM_PKG_STATUS = WM_USER + 1001;   // wParam: status string id; lParam: detail string id or 0

// The run's options, which decide what the windows show. Set once, before the progress window starts; they must
// outlive the windows. The windows load their templates and strings from the ProgramInstance.
void SetUiOptions(const PackageOptions* options);

// Starts the progress window on a thread of its own. True when the window exists within 10 seconds; otherwise the
// installer runs on without it, and what is sent to it has no effect.
bool StartProgressWindow();
// Ends the progress window; the rounds are over.
void CloseProgressWindow();
HWND ProgressWindowHandle();

// Sets the two lines of the progress window by string id; 0 leaves the detail line empty.
void SetProgressText(UINT status_id, UINT detail_id);
// Shows the name of a Windows Installer message type and, when given, a text. The window frees the copy it is sent.
void PostMessageType(UINT type, const std::string* text);
void ShowProgressWindow();
void HideProgressWindow();

// The Windows Installer's external UI callback: it hides the progress window while a package shows its own dialogs
// and brings it back when the package run ends. Always 0, so the Windows Installer's own UI handles every message.
int WINAPI ExternalUiHandler(void* context, UINT message_type, const char* message);

}  // namespace installer
