#include "tests/support/replaced_import.h"

#include <cstring>
#include <utility>

#include "win32/module.h"

namespace test {
namespace {

template <typename T>
T* At(HMODULE module, DWORD address) {
    return reinterpret_cast<T*>(reinterpret_cast<char*>(module) + address);
}

void** FindImport(HMODULE module, const char* name) {
    const auto* headers = At<IMAGE_NT_HEADERS32>(module, At<IMAGE_DOS_HEADER>(module, 0)->e_lfanew);
    const DWORD table = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
    for (const auto* library = At<IMAGE_IMPORT_DESCRIPTOR>(module, table); library->Name; ++library) {
        void** slot = At<void*>(module, library->FirstThunk);
        for (const auto* entry = At<DWORD>(module, library->OriginalFirstThunk); *entry; ++entry, ++slot) {
            if (IMAGE_SNAP_BY_ORDINAL32(*entry)) continue;
            if (std::strcmp(At<char>(module, *entry + offsetof(IMAGE_IMPORT_BY_NAME, Name)), name) == 0) return slot;
        }
    }
    return nullptr;
}

}  // namespace

void* RedirectImport(HMODULE module, const char* name, void* function) {
    void** const slot = win32::ModulePath(module).empty() ? nullptr : FindImport(module, name);
    DWORD protection = 0;
    if (!slot || !VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection)) return nullptr;
    return std::exchange(*slot, function);
}

}  // namespace test
