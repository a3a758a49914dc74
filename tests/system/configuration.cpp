// Plays the product's configuration program: it writes a host file with one LAN entry through Hostwright.dll.
// usage: configuration.exe <Hostwright.dll> <host file> <share>. Ends with 0 when the library answered 1.
#include <windows.h>

#include <cstdlib>

#include "update_transport/hostwright/hostwright.h"

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    const HMODULE library = LoadLibraryA(argv[1]);
    if (!library) return 2;
    auto* const write = reinterpret_cast<decltype(CreateSingleEntryHostFile)*>(
        reinterpret_cast<void*>(GetProcAddress(library, "CreateSingleEntryHostFile")));
    const int written = write ? write(HOST_TYPE_LAN, argv[2], "Office", "Cellar", argv[3], 0, 0, nullptr, nullptr) : 0;
    FreeLibrary(library);
    return written == 1 ? 0 : 1;
}
