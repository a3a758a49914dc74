// Plays the update client: it opens a session on the host file's first entry through LANFETCH.DLL and fetches one
// file from the entry's folder. usage: update_client.exe <LANFETCH.DLL> <host file> <file name> <destination folder>.
// Ends with 0 when the file arrived, or with the library's failure code made positive.
#include <windows.h>

#include "update_transport/lanfetch/lanfetch.h"

namespace {

template <typename Function>
Function* Export(HMODULE library, const char* name) {
    return reinterpret_cast<Function*>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) return 2;
    const HMODULE library = LoadLibraryA(argv[1]);
    if (!library) return 2;
    int answer = Export<decltype(SescConnect)>(library, "SescConnect")(nullptr, "Host0", TRUE, argv[2]);
    if (answer == 0) answer = Export<decltype(SescDownloadFile)>(library, "SescDownloadFile")(argv[3], 1, argv[4]);
    Export<decltype(SescEndSession)>(library, "SescEndSession")();
    FreeLibrary(library);
    return -answer;
}
