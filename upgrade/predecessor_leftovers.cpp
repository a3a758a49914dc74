#include "upgrade/predecessor_leftovers.h"

#include <windows.h>

#include "upgrade/forced_removal.h"
#include "upgrade/paths.h"
#include "win32/path.h"
#include "win32/text.h"

namespace upgrade {
namespace {

void DeleteIfThere(const std::string& path) {
    if (FileExists(path)) DeleteFileA(path.c_str());
}

}  // namespace

void CleanInstallFolder(COldsweepApp& app, const std::string& folder, CleanTime when) {
    for (const char* name :
         {"PgCur.lst", "PgCur8.lst", "!.", "TOPICS32.CNT", "TOPICS32.HLP", "qrnup.exe", "qrnup8.exe"}) {
        DeleteIfThere(folder + "\\" + name);
    }
    const std::string dos = folder + "\\DOS";
    DeleteIfThere(dos + "\\PgCur.lst");
    DeleteIfThere(dos + "\\PgCur8.lst");
    if (when == CleanTime::BeforeRemover) {
        if (DirectoryExists(dos) && IsDirectoryEmpty(dos)) RemoveDirectoryA(dos.c_str());
        return;
    }
    if (DirectoryExists(dos)) ForceRemoveDirectory(app, dos.c_str());
    if (DirectoryExists(folder)) ForceRemoveDirectory(app, folder.c_str());
    const size_t last = win32::FindLast(folder, "\\");
    if (last == std::string::npos || last == 0) return;
    const std::string parent = folder.substr(0, last);
    const size_t parent_last = win32::FindLast(parent, "\\");
    if (parent_last == std::string::npos || parent_last == 0) return;
    if (win32::EqualsIgnoreCase(parent.substr(parent_last + 1), "Farlook") && DirectoryExists(parent)) {
        ForceRemoveDirectory(app, parent.c_str());
    }
}

}  // namespace upgrade
