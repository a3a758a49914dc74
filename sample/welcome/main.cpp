// Welcome.exe: the sample solution's program entry. The installer starts it with " /silent" below the full UI level,
// and then it only reports success; otherwise it greets the user first.
#include <windows.h>

#include <cstring>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR command_line, int) {
    if (!std::strstr(command_line, "/silent")) {
        MessageBoxA(nullptr, "The Veltrano sample solution is being installed.", "Welcome", MB_OK | MB_ICONINFORMATION);
    }
    return 0;
}
