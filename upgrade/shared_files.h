#pragma once

// The reference counts that Windows keeps for shared files, under HKLM\...\SharedDLLs. Before an old product's
// uninstaller runs, the counts of the maker's files are noted; afterwards each file whose count the uninstaller
// lowered to 0 is deleted with its value, since the uninstaller leaves such files behind.
namespace upgrade {

class COldsweepApp;

inline constexpr char kSharedDllsKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";

// Replaces the snapshot with the counts now. Always 1.
int ExamineSharedFiles(COldsweepApp& app);

// Compares the counts with the snapshot and deletes what fell to 0. Always 1.
int ResolveSharedFiles(COldsweepApp& app);

}  // namespace upgrade
