// Lines in the Windows Installer log, the way every custom action of this system writes them.
#pragma once

#include <windows.h>

#include <initializer_list>
#include <string>
#include <variant>

#include "custom_actions/common/session.h"

namespace custom_actions {

// The library whose string table holds the messages; set when it is loaded.
void KeepModuleInstance(HINSTANCE module);
HINSTANCE ModuleInstance();

// Writes the text as one information line. A nonzero error code adds a second line with the system's text for it,
// when the system has one. Answers the status of the first send (kFunctionFailed when no record could be made).
UINT LogText(MSIHANDLE install, const std::wstring& text, DWORD error = 0);

// An insert of a message: "%1" takes a text, "%1!d!" a number.
using Insert = std::variant<std::wstring, int>;

// Formats the message with this id from the library's string table and writes it with LogText.
UINT LogMessage(MSIHANDLE install, UINT id, DWORD error = 0, std::initializer_list<Insert> inserts = {});

// A message meant for whoever watches the installation. An unattended installation must not wait for a button, so
// below the full UI level the text goes to the log instead of a message box.
void ShowNotice(MSIHANDLE install, const std::wstring& text, const std::wstring& caption);

}  // namespace custom_actions
