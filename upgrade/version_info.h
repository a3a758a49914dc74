#pragma once

#include <windows.h>

#include <array>
#include <string>

#include "upgrade/oldsweep_app.h"

namespace upgrade {

// The fixed version record of one file.
class FileVersionInfo {
public:
    FileVersionInfo() = default;
    virtual ~FileVersionInfo() = default;

    // 1 when the file has a version record with the right signature, else 0; the record is all 0 when none was read.
    int Read(const std::string& path);

    // The file version as four numbers, most significant first.
    std::array<DWORD, 4> FileVersion() const;

private:
    VS_FIXEDFILEINFO fixed_{};
};

// The file version of `path` as a version item holds it: all 0 when it has no valid version record.
std::array<DWORD, 4> ReadFileVersion(const std::string& path);

// The year as the log shows dates: 97 for 1997, 3 for 2003.
int TwoDigitYear(int year);

// "1,234,567".
std::string FormatThousands(DWORD count);

// "4/26/03, 1:05PM": a file time shown in local time, without seconds.
std::string FormatFileTime(const FILETIME& utc);

// Writes a report of every program or library file of the folder to the log. An OswFileKind other than the three
// scans nothing. 1 when the folder exists, else 0.
int ExamineVersionInfo(COldsweepApp& app, const std::string& folder, int kind);

}  // namespace upgrade
