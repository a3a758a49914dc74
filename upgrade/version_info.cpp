#include "upgrade/version_info.h"

#include "upgrade/paths.h"
#include "win32/file_version.h"
#include "win32/handle.h"
#include "win32/path.h"
#include "win32/text.h"

namespace upgrade {
namespace {

constexpr DWORD kFixedSignature = 0xFEEF04BD;

void ReportFiles(OswLog& log, const std::string& folder, const char* pattern, const char* label) {
    log.Write(win32::Format("Scanning %s for %s", folder.c_str(), pattern));
    WIN32_FIND_DATAA found;
    const win32::Search search(FindFirstFileA(win32::Format("%s\\%s", folder.c_str(), pattern).c_str(), &found));
    if (!search) return;
    int number = 0;
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        ++number;
        const std::string path = win32::Format("%s\\%s", folder.c_str(), found.cFileName);
        log.Write(win32::Format("%s%d: %s", label, number, found.cFileName), true);
        log.Write(win32::Format("Version: %s", VersionText(ReadFileVersion(path)).c_str()));
        log.Write(win32::Format("Size: %s bytes", FormatThousands(found.nFileSizeLow).c_str()));
        log.Write(win32::Format("CreationTime: %s", FormatFileTime(found.ftCreationTime).c_str()));
        log.Write(win32::Format("LastAccessTime: %s", FormatFileTime(found.ftLastAccessTime).c_str()));
        log.Write(win32::Format("LastWriteTime: %s", FormatFileTime(found.ftLastWriteTime).c_str()));
    } while (FindNextFileA(search.Get(), &found));
}

}  // namespace

int FileVersionInfo::Read(const std::string& path) {
    fixed_ = win32::ReadFixedVersion(path).value_or(VS_FIXEDFILEINFO{});
    return fixed_.dwSignature == kFixedSignature ? 1 : 0;
}

std::array<DWORD, 4> FileVersionInfo::FileVersion() const {
    return {HIWORD(fixed_.dwFileVersionMS), LOWORD(fixed_.dwFileVersionMS), HIWORD(fixed_.dwFileVersionLS),
            LOWORD(fixed_.dwFileVersionLS)};
}

std::array<DWORD, 4> ReadFileVersion(const std::string& path) {
    FileVersionInfo info;
    return info.Read(path) ? info.FileVersion() : std::array<DWORD, 4>{};
}

int TwoDigitYear(int year) { return year >= 2000 ? year - 2000 : year - 1900; }

std::string FormatThousands(DWORD count) {
    std::string digits = std::to_string(count);
    for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, 1, ',');
    return digits;
}

std::string FormatFileTime(const FILETIME& utc) {
    FILETIME local{};
    SYSTEMTIME time{};
    FileTimeToLocalFileTime(&utc, &local);
    FileTimeToSystemTime(&local, &time);
    const int hour = time.wHour % 12 == 0 ? 12 : time.wHour % 12;
    return win32::Format("%d/%2d/%02d, %d:%02d%s", time.wMonth, time.wDay, TwoDigitYear(time.wYear), hour, time.wMinute,
                         time.wHour < 12 ? "AM" : "PM");
}

int ExamineVersionInfo(COldsweepApp& app, const std::string& folder_given, int kind) {
    const LoggedStep step(app.log, "ExamineVersionInfo()");
    if (folder_given.empty()) return step.Return(0);
    std::string folder = folder_given;
    if (win32::EndsWithBackslash(folder)) folder.pop_back();
    if (!DirectoryExists(folder)) return step.Return(0);
    if (kind == OSW_FILES_ALL || kind == OSW_FILES_PROGRAMS) ReportFiles(app.log, folder, "*.EXE", "Exe");
    if (kind == OSW_FILES_ALL || kind == OSW_FILES_LIBRARIES) ReportFiles(app.log, folder, "*.DLL", "DLL");
    return step.Return(1);
}

}  // namespace upgrade
