// The driver's entry, its device and its two dispatch routines. Requests arrive at passive level on the threads that
// sent them; each is completed before its dispatch routine returns.
#pragma once

#include "kernel_env/public/guard_interface.h"
#include "kernel_env/runtime/kernel.h"

namespace kenvlay {

extern "C" NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registry_path);

NTSTATUS NTAPI DispatchCreateClose(PDEVICE_OBJECT device, PIRP request);
NTSTATUS NTAPI DispatchDeviceControl(PDEVICE_OBJECT device, PIRP request);
int32_t __cdecl GetGuardInterface(GuardInterface* record);
uint32_t __stdcall HandleChannelRequest(uint32_t type, uint32_t second, uint32_t third, uint32_t fourth, uint32_t fifth,
                                        uint32_t returned_length);
uint32_t StartLayer();
uint32_t CreateGuardColumn();

}  // namespace kenvlay
