#pragma once

namespace maintenance {

// Registers each of the product's five control libraries that can be loaded.
void RegisterControls();

// True when the library's DllRegisterServer was called, whatever it answered. The library stays loaded.
bool RegisterControl(const char* file_name);

}  // namespace maintenance
