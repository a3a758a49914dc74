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

class CleanupLog {
public:
    // Creates the log afresh, or nothing when "SOURCEDIR" is unknown or the file cannot be made.
    static std::optional<CleanupLog> Create(MSIHANDLE install);

    // True when the whole line went in.
    bool Record(MSIHANDLE install, const std::wstring& path) const;
    void Close(MSIHANDLE install);

private:
    explicit CleanupLog(win32::Handle file) : file_(std::move(file)) {}

    win32::Handle file_;
};

// Records into the log when there is one; without one there is nothing to record and that is no failure.
bool RecordCreated(MSIHANDLE install, const CleanupLog* log, const std::wstring& path);

// The paths that the log lists, in order. Nothing when it cannot be opened. A line too long for a path is skipped
// whole: a piece of it would name some other file.
std::optional<std::vector<std::wstring>> ReadCleanupLog(MSIHANDLE install);

// True when the log was deleted; otherwise GetLastError says why.
bool DeleteCleanupLog(MSIHANDLE install);

}  // namespace actkit
