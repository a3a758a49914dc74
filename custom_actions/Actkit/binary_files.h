// The files that a package needs only while it installs: streams of its Binary table, listed in its table
// VelPkgBinary with the component whose source folder receives each of them.
#pragma once

#include <windows.h>

#include <msi.h>

#include <string>
#include <vector>

#include "custom_actions/Actkit/cleanup_log.h"

namespace actkit {

// Writes every listed file and records what it made in the clean-up log. Answers the status of the last row: 0 when
// its file was written or the row was passed over (its component or its data has no row, its directory key is
// empty), 1627 when that failed or its folder could not be made, or the Windows Installer status of the read or query
// that failed. A failed file write ends the loop with 1627. A package without the table answers 0. A status that the
// Windows Installer would read as an instruction (such as "skip the remaining actions") is never answered.
UINT InstallBinaryFiles(MSIHANDLE install);
// The same without its first log line.
UINT ProcessBinaryFiles(MSIHANDLE install);

// Deletes the files and then the folders that the clean-up log lists, the deepest first, and then the log.
void RemoveBinaryFiles(MSIHANDLE install);

// The source folder of a directory when the Windows Installer cannot tell it: resolved through the Directory table
// from "CURRENTMSIPATH", the folder of the package being run. Also registers the package's file name as the
// product's source package. Answers 0 or the status that failed.
UINT MsiGetSourcePathAlt(MSIHANDLE install, MSIHANDLE database, const std::wstring& directory, std::wstring& path);

// The folder of the directory, ending with a backslash: its parent's folder and its DefaultDir as stored, up to the
// root, which is "CURRENTMSIPATH". A directory that is its own parent is a root; a longer cycle, or a parent that
// the table lacks, gives 1627. An unknown directory leaves `path` as it was and answers 0.
UINT MsiResolveDirectory(MSIHANDLE install, MSIHANDLE database, const std::wstring& directory, std::wstring& path);

// Creates the folder and the missing ones above it, recording each one it made. Answers 0, or the Windows error that
// stopped it; a folder that is already there is no error.
DWORD CreateDirectoryChain(MSIHANDLE install, const std::wstring& path, const CleanupLog* log);

}  // namespace actkit
