#include "win32/module.h"

namespace win32 {

std::string ModulePath(HMODULE module) {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(module, path, sizeof path);
    return std::string(path, length < sizeof path ? length : 0);
}

std::string LoadText(HMODULE module, UINT id) {
    char text[4096];
    return std::string(text, LoadStringA(module, id, text, sizeof text));
}

}  // namespace win32
