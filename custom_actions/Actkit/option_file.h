// The option file, through which the packages of one solution package hand their users' choices on to the next.
#pragma once

#include <windows.h>

#include <msi.h>

namespace actkit {

// Both answer the Windows Installer status that the custom actions return.
UINT LoadOptionFile(MSIHANDLE install);
UINT SaveOptionFile(MSIHANDLE install);

}  // namespace actkit
