// Statuskit.dll: the custom action with which the final-dialog package of a solution package shows what the
// installer did. It is exported under its decorated name `_fnMSILoadStatusFile@4`.
#pragma once

#include <windows.h>

#include <msi.h>

extern "C" {

// Sets "RESULT_TEXT" to a table of the Install and Rollback runs that the result file lists, one line each. Returns
// the status of setting it, or 0 when the result file cannot be read or is damaged; the property then stays as it
// was.
UINT WINAPI fnMSILoadStatusFile(MSIHANDLE install);
}
