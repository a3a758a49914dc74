// A program that loads the libraries that Trellex.exe loads at its start and ends at once: what starting any such
// program costs, which the extraction benchmark adds to its baseline.
#include <windows.h>

#include <rpc.h>

namespace {

// Named, not called: the loader maps each library and runs its start-up, as it does for the installer.
void* const kImports[] = {reinterpret_cast<void*>(&RegCloseKey), reinterpret_cast<void*>(&GetStockObject),
                          reinterpret_cast<void*>(&UuidCreate), reinterpret_cast<void*>(&GetSysColor),
                          reinterpret_cast<void*>(&GetFileVersionInfoSizeA)};

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, char*, int) {
    // The index is read at run time, so the compiler keeps every entry and the linker every import.
    volatile size_t count = sizeof kImports / sizeof kImports[0];
    return kImports[count - 1] ? 0 : 1;
}
