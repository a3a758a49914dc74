// Actkit.dll: the Windows Installer custom actions that the packages of a solution package call. Each takes the
// install handle and answers a Windows Installer status; they are exported under their decorated names
// (`_fnMSILoadPropertyFile@4` and so on).
#pragma once

#include <windows.h>

#include <msi.h>

extern "C" {

// Returns 1604, so that the sequence that calls it stops.
UINT WINAPI fnMSIFailInstallCheck(MSIHANDLE install);

// Sets a property for every key of the option file's shared section and of the product's own section. Returns 0.
UINT WINAPI fnMSILoadPropertyFile(MSIHANDLE install);

// Writes the properties that the table VelPkgProperty lists, "INSTALLDIR" and the shared values into the option
// file. Returns the status of reading "COMPANYNAME".
UINT WINAPI fnMSISavePropertyFile(MSIHANDLE install);

// 1603 when the drive of the Windows folder has fewer free bytes than "DiskSpaceRequired" says, or its free space
// cannot be found out; otherwise 0.
UINT WINAPI fnMSICheckDiskSpace(MSIHANDLE install);

// Sets the target path of "INSTALLDIR" from "InstallLocationRule", or from "INSTALLDIR" itself. Returns 0.
UINT WINAPI fnSetTargetPath(MSIHANDLE install);

// Writes the files that the table VelPkgBinary lists into their components' source folders and records what it
// made in the clean-up log "PkgClnup.log".
UINT WINAPI InstallVelPkgBinaryFiles(MSIHANDLE install);

// Deletes what the clean-up log lists, then the log. Returns 0.
UINT WINAPI RemoveVelPkgBinaryFiles(MSIHANDLE install);
}
