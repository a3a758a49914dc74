// Stands in for the quarantine console's resource library. Its code must never run in a program that only reads
// the console's title from it, so loading it for code sets an event that the tests look for.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void*) {
    if (reason == DLL_PROCESS_ATTACH) {
        if (const HANDLE event = CreateEventA(nullptr, TRUE, TRUE, "cageres.dll code ran")) {
            // Left open on purpose: the event must outlive this load.
            (void)event;
        }
    }
    return TRUE;
}
