// The clean-up log "PkgClnup.log" in the package's own "SOURCEDIR": every folder that the install action created and
// every file that it wrote, one full path per line, in UTF-16 code units without a byte-order mark, each line ended
// by CR LF. The removal action reads it back and deletes what it lists.
#pragma once

#include <windows.h>

#include <msi.h>

#include <optional>
#include <string>
#include <vector>

#include "win32/handle.h"

namespace actkit {

// An open clean-up log, for writing.
class CleanupLog {
public:
    explicit CleanupLog(win32::Handle file) : file_(std::move(file)) {}

    HANDLE Get() const { return file_.Get(); }
    void Close() { file_.Reset(); }

private:
    win32::Handle file_;
};

// Creates the log afresh, or nothing when "SOURCEDIR" is unknown or the file cannot be made.
std::optional<CleanupLog> OpenCleanupLog(MSIHANDLE install);

// Records the path when there is a log; without one there is nothing to record, and that is no failure. True when
// the whole line went in.
bool WriteCleanupLogEntry(MSIHANDLE install, const CleanupLog* log, const std::wstring& path);

void CloseCleanupLog(MSIHANDLE install, CleanupLog& log);

// The paths that the log lists, in order. Nothing when it cannot be opened. A line too long for a path is skipped
// whole: a piece of it would name some other file.
std::optional<std::vector<std::wstring>> ReadCleanupLog(MSIHANDLE install);

// True when the log was deleted; otherwise GetLastError says why.
bool DeleteCleanupLog(MSIHANDLE install);

}  // namespace actkit
