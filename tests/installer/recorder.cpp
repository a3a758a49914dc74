// A program entry for the tests: appends its command line to "C:\program runs.txt" and exits with the number that
// ends its file name ("exit3010.exe" exits with 3010).
#include <windows.h>

#include <cstdlib>
#include <string>

#include "win32/file.h"
#include "win32/module.h"
#include "win32/path.h"

int main() {
    const std::string line = std::string(GetCommandLineA()) + "\r\n";
    if (const auto runs = win32::File::Open("C:\\program runs.txt", FILE_APPEND_DATA, FILE_SHARE_READ, OPEN_ALWAYS)) {
        runs->Write(line);
    }
    const std::string name = win32::StripExtension(win32::FileNamePart(win32::ModulePath()));
    const size_t digits = name.find_last_not_of("0123456789") + 1;
    return digits < name.size() ? std::atoi(name.c_str() + digits) : 0;
}
