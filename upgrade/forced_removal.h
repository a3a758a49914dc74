#pragma once

#include <string>

// Removing a folder that an old product left, now or at the next start of Windows.
namespace upgrade {

class COldsweepApp;

// 1 when the folder was removed now. A folder that cannot be removed for any reason but its absence is handed to
// FileInUseHandler; the answer is then 0 whatever became of that.
int ForceRemoveDirectory(COldsweepApp& app, const char* path);

// Arranges for Windows to delete the file or empty folder at its next start: by a delayed move on the NT family, by
// a "NUL=" line in the "[Rename]" section of WININIT.INI on Windows 9x. 1 when that was arranged, else 0.
int FileInUseHandler(COldsweepApp& app, const std::string& long_path);

}  // namespace upgrade
