// What every custom action needs from the Windows Installer: owned handles, properties and record fields read within
// a limit, and the Windows Installer's own result codes.
#pragma once

#include <windows.h>

#include <msi.h>
#include <msiquery.h>

#include <optional>
#include <string>

#include "win32/handle.h"

namespace custom_actions {

using MsiHandle = win32::Unique<MSIHANDLE, MsiCloseHandle>;

enum Status : UINT {
    kSuccess = ERROR_SUCCESS,
    kFailure = ERROR_INSTALL_FAILURE,        // 1603
    kSuspended = ERROR_INSTALL_SUSPEND,      // 1604
    kFunctionFailed = ERROR_FUNCTION_FAILED  // 1627
};

// The Windows Installer's status and, when it is kSuccess, the text.
struct Text {
    UINT status = kFunctionFailed;
    std::wstring value;

    explicit operator bool() const { return status == kSuccess; }
};

// A property read into a buffer of `capacity` characters, the terminating NUL included. A longer value is a failure
// (ERROR_MORE_DATA) and yields no text.
Text ReadProperty(MSIHANDLE install, const wchar_t* name, size_t capacity);
// The same for a field of a record.
Text ReadField(MSIHANDLE record, UINT field, size_t capacity);

// The source folder of a directory of the package, as the Windows Installer resolves it.
Text ReadSourcePath(MSIHANDLE install, const wchar_t* directory);

// A view on `query`, executed with `parameters` for its `?` marks (0 for none). Nothing when either step fails; then
// `status` says why.
std::optional<MsiHandle> OpenView(MSIHANDLE database, const wchar_t* query, MSIHANDLE parameters, UINT& status);

// A record whose fields are the texts, for a query's `?` marks.
MsiHandle Parameters(const std::wstring& first);

// The next row of an executed view, or nothing at the end or on failure.
std::optional<MsiHandle> Fetch(MSIHANDLE view);

// The UI level at which the installation runs ("UILevel"); full is 5.
bool RunsWithFullUi(MSIHANDLE install);

}  // namespace custom_actions
