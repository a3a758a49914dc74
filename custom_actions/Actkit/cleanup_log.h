// The clean-up log "PkgClnup.log" in the package's own "SOURCEDIR": every folder that the install action created and
// every file that it wrote, one full path per line, in UTF-16 code units without a byte-order mark, each line ended
// by CR LF. The removal action reads it back and deletes what it lists.
#pragma once

#include <windows.h>

#include <msi.h>

#include <optional>
#include <string>

#include "win32/handle.h"

namespace actkit {

// An open clean-up log.
class CleanupLog {
public:
    explicit CleanupLog(win32::Handle file) : file_(std::move(file)) {}

    HANDLE Get() const { return file_.Get(); }
    void Close() { file_.Reset(); }

    // The next line of a log opened for reading, without its line end; nothing at its end or when it cannot be read.
    std::optional<std::wstring> NextLine();

private:
    win32::Handle file_;
    std::optional<std::wstring> text_;  // the whole log, read at the first line
    size_t next_ = 0;
};

enum class CleanupLogUse { kWrite, kRead };

// For writing the log is made afresh; for reading it must be there. Nothing when "SOURCEDIR" is unknown or the file
// cannot be opened.
std::optional<CleanupLog> OpenCleanupLog(MSIHANDLE install, CleanupLogUse use);

// Records the path when there is a log; without one there is nothing to record, and that is no failure. True when
// the whole line went in.
bool WriteCleanupLogEntry(MSIHANDLE install, const CleanupLog* log, const std::wstring& path);

// The next path that the log lists, or nothing at its end. A line too long for a path is skipped whole: a piece of it
// would name some other file.
std::optional<std::wstring> ReadCleanupLogEntry(MSIHANDLE install, CleanupLog& log);

void CloseCleanupLog(MSIHANDLE install, CleanupLog& log);

// True when the log was deleted; otherwise GetLastError says why.
bool DeleteCleanupLog(MSIHANDLE install);

}  // namespace actkit
