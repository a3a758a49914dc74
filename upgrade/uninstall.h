#pragma once

#include <string>

// Removing an old installation that detection found: its own uninstaller runs, and what it leaves behind is
// cleaned up (pending reboot operations, shared-library counts, left-over files and folders).
namespace upgrade {

class COldsweepApp;

// Answers an OswUninstallResult. Blocks until the uninstaller has ended.
int UninstallProduct(COldsweepApp& app, int index, const char* new_target_path);

// Runs the command that the current line's uninstall stub would run, telling the product whether it runs silent.
// 0 once it has ended, 1 when it could not start.
int QrnUstub(const std::string& command_line);

}  // namespace upgrade
