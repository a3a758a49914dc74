// Where the product's objects are missing, nothing is logged.
#pragma once

#include <string>

#include "maintenance/defpull/client_proxy.h"

namespace maintenance {

void LogUpdateResult(const std::string& text);

// Also the update client's callback, so it works on any thread. Always answers 0.
DWORD WINAPI SendEventToProxy(UpdateEventRecord* record);

}  // namespace maintenance
