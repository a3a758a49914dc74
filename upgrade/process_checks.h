#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

// Whether an old product's programs run: a list of the running processes with their files, and probes for windows.
namespace upgrade {

// Called for each process, or 16-bit task (then with its task handle), with the file it runs; false stops the list.
using ProcessVisitor = std::function<bool(DWORD id, WORD task, const std::string& file)>;

// Lists the processes through tool-help on Windows 9x, and through the process-status and virtual-DOS-machine
// libraries on the NT family, each loaded by name. 1 when the list ran, 0 when it could not.
int ProcessList(const ProcessVisitor& visit);

// True when a top-level window of the class exists, whatever its title.
bool WindowClassExists(const char* class_name);

class ProcessChecks {
public:
    // The id of the first listed process whose file is `name`, or, with `name_only`, whose file name after the last
    // backslash is; 0 when none is. The list is taken afresh with `rescan` or when it is empty, else reused.
    DWORD FindProcess(const std::string& name, bool rescan, bool name_only);

    // The first visible top-level window whose title begins with `title`, in any letter case; an empty title
    // matches any visible window.
    HWND FindWindowByTitle(const std::string& title);

    // The quarantine console's window, when its mutex exists and a window with its title is shown.
    HWND IsQuarantineConsoleRunning();

private:
    static BOOL CALLBACK VisitWindow(HWND window, LPARAM self);

    std::vector<std::string> files_;
    std::vector<DWORD> ids_;
    std::string search_title_;
    HWND window_found_ = nullptr;
};

}  // namespace upgrade
