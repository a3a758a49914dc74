// Holds a file open as another program would, until the test lets it go (test::HeldOpen of files.h).
//
//   file_holder PATH READY RELEASE   opens PATH for reading, shared for reading only, sets the event READY and
//                                    waits for the event RELEASE. Exit code 2 when the file does not open.
#include <windows.h>

#include "win32/handle.h"

int main(int argc, char** argv) {
    if (argc != 4) return 1;
    const win32::Handle file(
        CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return 2;
    const win32::Handle ready(OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[2]));
    const win32::Handle release(OpenEventA(SYNCHRONIZE, FALSE, argv[3]));
    if (!ready || !release) return 3;
    SetEvent(ready.Get());
    return WaitForSingleObject(release.Get(), INFINITE) == WAIT_OBJECT_0 ? 0 : 4;
}
