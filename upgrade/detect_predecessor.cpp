// Detection of an installation of the predecessor line: release 5.x, told apart from 5.0 by the date of its transport
// library, or else the corporate release 6.x.
#include <cstdio>

#include "upgrade/detection.h"
#include "upgrade/paths.h"
#include "upgrade/registry_value.h"
#include "upgrade/version_info.h"
#include "win32/handle.h"
#include "win32/text.h"

namespace upgrade {
namespace {

constexpr char kRelease5Key[] = "Software\\BRISA\\Farlook\\Pestguard5\\CurrentVersion";
constexpr char kRelease5UninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\FLPG 5.0";
constexpr char kRelease6Key[] = "Software\\BRISA\\Farlook\\Pestguard6\\CurrentVersion";
constexpr char kRelease6UninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\FLPG";
constexpr char kMakerKey[] = "Software\\Veltrano";
constexpr char kTransportLibrary[] = "CARRYHUB.DLL";
constexpr const char* kProductFiles[] = {"PGREMOVE.EXE", "PGC32.EXE", "OVERSEE.EXE"};

struct Date {
    int month = 12;
    int day = 18;
    int year = 1997;
};

struct Findings {
    int release = 0;
    bool found_home = false;
    bool path_exists = false;
    bool remover_found = true;
    bool found_uninstall = false;
    bool release_50 = false;
    ProductRecord record;

    bool ProductPresent() const { return found_home && path_exists && remover_found && found_uninstall; }
};

const char* ExistsText(bool exists) { return exists ? "Exists" : "Doesn't Exist"; }

// Reads "Home Directory" of the release's key. False when the key is missing.
bool ReadHomeKey(OswLog& log, const char* key_path, int release, Findings& findings, std::optional<std::string>& home) {
    const auto key = win32::Key::Open(HKEY_LOCAL_MACHINE, key_path, KEY_READ);
    const char* name = release == 5 ? "FLPG5" : "FLPG6";
    if (!key) {
        log.Write(win32::Format("No %s key: %s", name, key_path));
        return false;
    }
    log.Write(win32::Format("Found %s key: %s", name, key_path));
    findings.release = release;
    home = ReadLimitedText(key->Get(), "Home Directory");
    if (!home) log.Write("No Home Directory Value");
    return true;
}

void CheckProductFiles(OswLog& log, Findings& findings) {
    for (const char* name : kProductFiles) {
        std::string path = findings.record.path1;
        AppendPath(path, name);
        const bool exists = FileExists(path);
        if (name == kProductFiles[0] && !exists) findings.remover_found = false;
        VersionItem item{name, {}};
        if (exists) item.values = ReadFileVersion(path);
        log.Write(win32::Format("FileCheck: %s - %s(%s)", path.c_str(), ExistsText(exists),
                                VersionText(item.values).c_str()));
        findings.record.versions.push_back(item);
    }
}

void ReadUninstallKey(OswLog& log, const char* key_path, const char* name, Findings& findings) {
    const auto key = win32::Key::Open(HKEY_LOCAL_MACHINE, key_path, KEY_READ);
    if (!key) {
        log.Write(win32::Format("No %s Uninstall key: %s", name, key_path));
        return;
    }
    log.Write(win32::Format("Found %s Uninstall key: %s", name, key_path));
    const auto command = ReadLimitedText(key->Get(), "UninstallString");
    if (!command) {
        log.Write("No UninstallString Value");
        return;
    }
    findings.found_uninstall = true;
    findings.record.uninstall_command = *command;
    log.Write(win32::Format("Found UninstallString: %s", command->c_str()));
}

// The date limit that an override text gives. A field that cannot be read keeps the built-in value, and a date that
// the calendar does not hold keeps the built-in limit.
Date ParseDateLimit(const std::string& text) {
    Date date;
    std::sscanf(text.c_str(), "%d/%d/%d", &date.month, &date.day, &date.year);
    if (date.year < 100) date.year += 1900;
    SYSTEMTIME time{};
    time.wYear = static_cast<WORD>(date.year);
    time.wMonth = static_cast<WORD>(date.month);
    time.wDay = static_cast<WORD>(date.day);
    FILETIME unused;
    const bool valid = date.month >= 1 && date.month <= 12 && date.day >= 1 && date.day <= 31 && date.year >= 1601 &&
                       date.year <= 30827 && SystemTimeToFileTime(&time, &unused);
    return valid ? date : Date{};
}

ULONGLONG LocalMidnight(const Date& date) {
    SYSTEMTIME time{};
    time.wYear = static_cast<WORD>(date.year);
    time.wMonth = static_cast<WORD>(date.month);
    time.wDay = static_cast<WORD>(date.day);
    FILETIME file_time{};
    SystemTimeToFileTime(&time, &file_time);
    return (static_cast<ULONGLONG>(file_time.dwHighDateTime) << 32) | file_time.dwLowDateTime;
}

// Sets release-5.0 when the transport library was last written before the date limit.
void CheckReleaseDate(COldsweepApp& app, Findings& findings) {
    std::string path = findings.record.path1;
    AppendPath(path, kTransportLibrary);
    WIN32_FIND_DATAA found;
    {
        const win32::Search search(FindFirstFileA(path.c_str(), &found));
        if (!search) return;
    }
    FILETIME local{};
    FileTimeToLocalFileTime(&found.ftLastWriteTime, &local);
    SYSTEMTIME written{};
    FileTimeToSystemTime(&local, &written);
    const ULONGLONG written_at = (static_cast<ULONGLONG>(local.dwHighDateTime) << 32) | local.dwLowDateTime;

    std::optional<std::string> override_text = app.ReadOswSetting("FLPG501Date");
    if (override_text) {
        app.log.Write(
            win32::Format("Found FLPG5.01 date override value in OswDat.Ini(FLPG501Date=%s)", override_text->c_str()));
    }
    if (const auto key = win32::Key::Open(HKEY_LOCAL_MACHINE, kMakerKey, KEY_READ)) {
        if (auto stored = ReadLimitedText(key->Get(), "OswFLPG501Date")) {
            override_text = std::move(stored);
            app.log.Write(win32::Format(
                "Found FLPG5.01 date override registry key(\\\\HKLM\\Software\\Veltrano\\OswFLPG501Date=%s)",
                override_text->c_str()));
        }
    }
    Date limit;
    if (override_text) {
        limit = ParseDateLimit(*override_text);
        app.log.Write(win32::Format("FLPG 5.01 date override value: %d/%d/%02d", limit.month, limit.day,
                                    TwoDigitYear(limit.year)));
    }
    findings.release_50 = written_at < LocalMidnight(limit);
    app.log.Write(win32::Format("Checking CARRYHUB.DLL date: %d/%d/%02d %s %d/%d/%02d ==> This is %sFLPG5.0",
                                written.wMonth, written.wDay, TwoDigitYear(written.wYear),
                                findings.release_50 ? "<" : ">=", limit.month, limit.day, TwoDigitYear(limit.year),
                                findings.release_50 ? "" : "not "));
}

// Release 5.x: the install folder, its files and date, then the uninstall key.
void ExamineRelease5(COldsweepApp& app, Findings& findings) {
    std::optional<std::string> home;
    if (!ReadHomeKey(app.log, kRelease5Key, 5, findings, home)) return;
    if (home) {
        findings.found_home = true;
        findings.record.path1 = *home;
        findings.path_exists = DirectoryExists(*home);
        app.log.Write(win32::Format("Found FLPG5 path: %s(%s)", home->c_str(), ExistsText(findings.path_exists)));
        CheckProductFiles(app.log, findings);
        CheckReleaseDate(app, findings);
    }
    ReadUninstallKey(app.log, kRelease5UninstallKey, "FLPG5", findings);
}

// Release 6.x, examined afresh.
void ExamineRelease6(COldsweepApp& app, Findings& findings) {
    findings = Findings{};
    std::optional<std::string> home;
    if (!ReadHomeKey(app.log, kRelease6Key, 6, findings, home)) return;
    if (home) {
        findings.found_home = true;
        findings.record.path1 = *home;
        std::string bin = *home;
        AppendPath(bin, "VBin");
        findings.record.path2 = bin;
        const bool home_exists = DirectoryExists(*home);
        const bool bin_exists = DirectoryExists(bin);
        findings.path_exists = home_exists && bin_exists;
        app.log.Write(win32::Format("Found FLPG6 path: %s(%s)", home->c_str(), ExistsText(home_exists)));
        app.log.Write(win32::Format("Found FLPG6 Virus Bin path: %s(%s)", bin.c_str(), ExistsText(bin_exists)));
        CheckProductFiles(app.log, findings);
    }
    ReadUninstallKey(app.log, kRelease6UninstallKey, "FLPG6", findings);
}

DWORD RunningFlags(COldsweepApp& app) {
    const bool running = RunningFamily() == WindowsFamily::Nt ? WindowClassExists("FarlookPGC32")
                                                              : app.processes.FindProcess("pgc32.exe", true, true) != 0;
    return running ? ProductFlags::kFlpgProgramRunning : 0;
}

}  // namespace

int DetectFLPG(COldsweepApp& app) {
    const LoggedStep step(app.log, "DetectFLPG()");
    Findings findings;
    ExamineRelease5(app, findings);
    if (!findings.ProductPresent()) {
        ExamineRelease6(app, findings);
        if (findings.release != 6 || !findings.ProductPresent()) return step.Return(0);
    }
    findings.record.type = static_cast<DWORD>(findings.release == 5 ? ProductType::Flpg5 : ProductType::Flpg6);
    findings.record.flags = (findings.release_50 ? ProductFlags::kFlpg50 : 0) | RunningFlags(app);
    return step.Return(AddDetectedProduct(app, std::move(findings.record)));
}

}  // namespace upgrade
