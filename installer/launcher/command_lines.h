#pragma once

#include <windows.h>

#include <msi.h>

#include <cstdint>
#include <string>

#include "installer/launcher/run_flags.h"
#include "installer/messages/message_table.h"

// What the launcher decides before it runs an entry and after it returned: the property line and UI level of a
// package, the command line of a program, and how a result turns into an outcome. Nothing here has effects.
namespace installer {

// The Windows Installer's own results that the launcher tells apart.
inline constexpr UINT kResultCancelled = ERROR_INSTALL_USEREXIT;                // 1602
inline constexpr UINT kResultRebootInitiated = ERROR_SUCCESS_REBOOT_INITIATED;  // 1641
inline constexpr UINT kResultRebootRequired = ERROR_SUCCESS_REBOOT_REQUIRED;    // 3010

// How a package runs; chosen by PackageMode.
enum class PackageMode { Setup, Uninstall, Rollback, Repair, Unattended, Interactive };

struct PackageRun {
    uint32_t round = 0;
    bool interaction_off = false;
    bool uninstall = false;
    bool repair = false;
    bool is_nt = false;
};

PackageMode ChoosePackageMode(const PackageRun& run);

// The properties passed to the package. `package_path` and `program_path` are in the form that is to be passed (short
// or long); the program path is not used for Setup and Uninstall.
std::string PropertyLine(const PackageRun& run, const std::string& package_path, const std::string& program_path);

// The Windows Installer's internal UI level for the package run.
INSTALLUILEVEL InternalUiLevel(const PackageRun& run, uint32_t ui_level);

// The package's result after the entry's reboot flags: a product that deals with its own reboot succeeds, and a
// forced reboot turns a clean install in the Install round into a reboot request.
UINT AdjustPackageResult(UINT result, uint32_t round, bool force_reboot, bool own_reboot);

struct PackageVerdict {
    EntryOutcome outcome;
    int log_message;
};
PackageVerdict JudgePackageResult(UINT adjusted);

// The arguments of a program entry, each with its leading blank.
std::string ProgramArguments(bool is_engine, uint32_t reboot_policy, uint32_t ui_level);

// The program's path in quotes, then one blank and the arguments when there are any.
std::string ProgramCommandLine(const std::string& path, const std::string& arguments);

struct ProgramVerdict {
    EntryOutcome outcome;
    bool engine_asked_reboot;
    int32_t recorded_result;  // what the result file holds: the exit code as returned, -1 when there is none
};
// `exit_code` is nothing when the program could not be started or waited for.
ProgramVerdict JudgeProgramExit(std::optional<DWORD> exit_code, bool is_engine, bool is_nt);

}  // namespace installer
