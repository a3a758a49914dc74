#pragma once

#include <windows.h>

#include <string>

#include "win32/handle.h"

namespace win32 {

using Library = Unique<HMODULE, FreeLibrary>;

// An export as a pointer to `Function`, or null. `name` may be MAKEINTRESOURCEA(ordinal).
template <typename Function>
Function* FindExport(HMODULE module, const char* name) {
    return module ? reinterpret_cast<Function*>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

// The file of a loaded module, by default the program's. Empty on failure.
std::string ModulePath(HMODULE module = nullptr);

// A text of the module's string table. Empty when there is none.
std::string LoadText(HMODULE module, UINT id);

}  // namespace win32
