// Where a product is installed: the rule that the option file carries from one run of its package to the next.
#pragma once

#include <windows.h>

#include <msi.h>

#include <optional>
#include <string>

namespace actkit {

// Sets the target path of "INSTALLDIR" from "InstallLocationRule", or again from "INSTALLDIR" itself. A path that the
// Windows Installer refuses is logged; nothing here stops the installation.
void SetTargetPath(MSIHANDLE install);

// The value of a folder property with a trailing backslash. Nothing when it cannot be read, is empty, or would not
// fit a path with the backslash.
std::optional<std::wstring> GetPathProperty(MSIHANDLE install, const wchar_t* name);

// Replaces a leading "[ProgramFilesFolder]" or "[WindowsVolume]" by that folder. The backslash behind the token goes
// with it, as the folder brings its own; any other character behind it is the start of the rest and stays. A rule
// with another token, or whose result would not fit a path, stays.
void ExpandLocationRule(MSIHANDLE install, std::wstring& rule);

}  // namespace actkit
