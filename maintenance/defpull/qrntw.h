// QRNTW.dll, the maker's update client.
#pragma once

#include <windows.h>

#include <cstdint>

#include "maintenance/defpull/client_proxy.h"

namespace maintenance {

// The low 16 bits of the client's result. Every other value is a failure.
enum class UpdateOutcome : int16_t { Downloaded = 0, NothingNew = 1, NothingToReport = 3, AlsoDownloaded = 7 };

// The client may call this on any of its threads.
using UpdateEventCallback = DWORD WINAPI(UpdateEventRecord* record);

// `items` are terminated texts, one after the other and closed by an empty one. It may be null.
extern "C" DWORD WINAPI DoTidewellEx(DWORD reserved, char* items, DWORD option_bits, UpdateEventCallback* on_event);

}  // namespace maintenance
