#include "upgrade/version_info.h"

#include <cstring>

#include "upgrade/paths.h"
#include "win32/handle.h"
#include "win32/path.h"
#include "win32/text.h"

namespace upgrade {
namespace {

constexpr DWORD kFixedSignature = 0xFEEF04BD;
// A version record's length is a 16-bit field, and the size asked for it, with room for converted texts, stays
// within a few times that. A larger size comes from a damaged file and is not allocated.
constexpr DWORD kMaxVersionInfoSize = 4 * 0x10000;

int TwoDigitYear(int year) { return year >= 2000 ? year - 2000 : year - 1900; }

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
    fixed_ = {};
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
    if (size == 0 || size > kMaxVersionInfoSize) return 0;
    data_.emplace(size, '\0');
    if (!GetFileVersionInfoA(path.c_str(), 0, size, data_->data())) return 0;
    void* root = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(data_->data(), "\\", &root, &length) || !root || length < sizeof fixed_) return 0;
    std::memcpy(&fixed_, root, sizeof fixed_);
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
