// Old installations, staged in the registry and on disk of the test's prefix for the time of a scope, with stand-ins
// for their programs (tests/outside/old_products).
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/programs.h"
#include "tests/support/registry.h"

namespace test {

// The family that the library sees, which is the test's own.
bool OnNt();

inline constexpr char kQrnKey[] = "Software\\Veltrano\\Quorin AntiVirus";
inline constexpr char kQrnNtKey[] = "Software\\Veltrano\\Quorin AntiVirus NT";
inline constexpr char kInstalledAppsKey[] = "Software\\Veltrano\\InstalledApps";
inline constexpr char kQuarantineKey[] = "Software\\Veltrano\\Quorin AntiVirus\\Quarantine";
inline constexpr char kQrnUninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quorin AntiVirus";
inline constexpr char kSuiteUninstallKey[] = "Software\\Veltrano\\Quorin Gearhall\\Uninstall\\Quorin AntiVirus";
inline constexpr char kFlpg5Key[] = "Software\\BRISA\\Farlook\\Pestguard5\\CurrentVersion";
inline constexpr char kFlpg6Key[] = "Software\\BRISA\\Farlook\\Pestguard6\\CurrentVersion";
inline constexpr char kFlpg5UninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\FLPG 5.0";
inline constexpr char kFlpg6UninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\FLPG";
inline constexpr char kSharedDllsKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";

// The stand-ins for an old product's programs: with a version record of 4.0.3.0, 5.0.0.1 or 6.0.0.2, or none.
enum class OldProgram { Version4, Version5, Version6, NoVersion };
std::string OldProgramPath(OldProgram program);
// A library with the version record 1.2.3.4.
std::string OldLibraryPath();

// Sets a file's last-write time to local midnight of that date.
void SetLastWriteDate(const std::string& path, int year, int month, int day, int hour = 0, int minute = 0);

struct StagedQrnOptions {
    // The main program; none leaves it out.
    std::optional<OldProgram> program = OldProgram::Version5;
    // The bytes of "CurrentVersion"; none leaves the value out.
    std::optional<std::string> current_version = std::string("\5\0\0", 3);
    bool install_folder_exists = true;
    bool quarantine_path = true;
    bool suite = false;
    bool uninstall_key = true;
    std::optional<std::string> scan_config;
    std::optional<DWORD> corporate_features;

    // What a product of type 1, 2 or 3 has.
    static StagedQrnOptions OfType(int type);
};

// An installation of the current product line's older generations. Its uninstall command runs the uninstaller
// through the uninstall stub: "<folder>\QRNUSTUB.EXE" "<folder>\UNINST.EXE".
class StagedQrn {
public:
    explicit StagedQrn(const StagedQrnOptions& options = {});

    const std::string& Folder() const { return folder_; }
    const std::string& QuarantineFolder() const { return quarantine_folder_; }
    const std::string& UninstallCommand() const { return uninstall_command_; }
    std::string ProductKey() const { return OnNt() ? kQrnNtKey : kQrnKey; }
    std::string MainProgramName() const { return OnNt() ? "QRNWNT.EXE" : "QRNW32.EXE"; }
    std::string UninstallKey() const { return suite_ ? kSuiteUninstallKey : kQrnUninstallKey; }

private:
    TempFolder root_;
    std::vector<std::unique_ptr<ScopedKey>> keys_;
    std::string folder_;
    std::string quarantine_folder_;
    std::string uninstall_command_;
    bool suite_ = false;
};

struct StagedFlpgOptions {
    int release = 5;  // 5 or 6.
    bool home_directory = true;
    bool remover = true;
    bool virus_bin = true;  // Release 6 only.
    bool uninstall_key = true;
    // The local date on which "CARRYHUB.DLL" was last written; none leaves it out.
    struct Date {
        int year, month, day;
    };
    std::optional<Date> transport_written;
};

// An installation of the predecessor line in "<temporary folder>\Farlook\Pestguard", with "PGREMOVE.EXE",
// "PGC32.EXE" and "OVERSEE.EXE" (of versions 5.0.0.1, 6.0.0.2 and 4.0.3.0). Its uninstall command is the remover's
// path.
class StagedFlpg {
public:
    explicit StagedFlpg(const StagedFlpgOptions& options = {});

    const std::string& Folder() const { return folder_; }
    std::string VirusBin() const { return folder_ + "\\VBin"; }
    std::string Remover() const { return folder_ + "\\PGREMOVE.EXE"; }
    const std::string& UninstallCommand() const { return uninstall_command_; }
    std::string HomeKey() const { return release_ == 5 ? kFlpg5Key : kFlpg6Key; }
    std::string UninstallKey() const { return release_ == 5 ? kFlpg5UninstallKey : kFlpg6UninstallKey; }

private:
    TempFolder root_;
    std::vector<std::unique_ptr<ScopedKey>> keys_;
    std::string folder_;
    std::string uninstall_command_;
    int release_;
};

// A stand-in program that shows a window of the class and title until the scope ends. It runs from `path`, a copy
// of the stand-in, so that its process has that file name.
class RunningWindow {
public:
    RunningWindow(const std::string& path, const std::string& class_name, const std::string& title);
    ~RunningWindow();
    RunningWindow(const RunningWindow&) = delete;
    RunningWindow& operator=(const RunningWindow&) = delete;

    DWORD ProcessId() const { return process_.Id(); }
    HWND Window() const { return window_; }

private:
    win32::Process process_;
    HWND window_ = nullptr;
};

// What the stand-in uninstallers do and what they record, while the scope lasts: each line is a verb and its
// arguments split by tabs (see tests/outside/old_products/old_program.cpp).
class OldProgramScript {
public:
    explicit OldProgramScript(const std::vector<std::string>& lines = {});
    ~OldProgramScript();
    OldProgramScript(const OldProgramScript&) = delete;
    OldProgramScript& operator=(const OldProgramScript&) = delete;

    // One "<working folder>|<command line>" per run, in the order of the runs.
    Names Runs() const;

private:
    TempFolder folder_;
};

}  // namespace test
