#include "installer/launcher/command_lines.h"

#include "package_contract/rounds.h"
#include "win32/path.h"
#include "win32/process.h"

namespace installer {
namespace {

using package_contract::Round;

constexpr uint32_t kRoundSetup = static_cast<uint32_t>(Round::Setup);
constexpr uint32_t kRoundInstall = static_cast<uint32_t>(Round::Install);
constexpr uint32_t kRoundRollback = static_cast<uint32_t>(Round::Rollback);

constexpr DWORD kEngineRebootExit = 3010;
constexpr int32_t kNoExitCode = -1;

}  // namespace

PackageMode ChoosePackageMode(const PackageRun& run) {
    if (run.round == kRoundSetup) return PackageMode::Setup;
    if (run.uninstall) return PackageMode::Uninstall;
    if (run.round == kRoundRollback) return PackageMode::Rollback;
    if (run.repair) return PackageMode::Repair;
    if (run.interaction_off) return PackageMode::Unattended;
    return PackageMode::Interactive;
}

std::string PropertyLine(const PackageRun& run, const std::string& package_path, const std::string& program_path) {
    const PackageMode mode = ChoosePackageMode(run);
    if (mode == PackageMode::Setup) return run.is_nt ? "ALLUSERS=2" : "";

    std::string line = "CURRENTMSIPATH=" + win32::Quote(win32::FolderPart(package_path)) +
                       " CURRENTMSIFILE=" + win32::Quote(win32::FileNamePart(package_path));
    if (mode == PackageMode::Uninstall) {
        line += " REMOVE=ALL TRELLEX=-1 ";
    } else {
        line += " TRELLEX_PATH=" + win32::Quote(win32::FolderPart(program_path));
        switch (mode) {
            case PackageMode::Rollback: line += " REMOVE=ALL TRELLEX=3 "; break;
            case PackageMode::Repair: line += " TRELLEX=2 REINSTALL=ALL REINSTALLMODE=ve "; break;
            case PackageMode::Unattended: line += " TRELLEX=2 "; break;
            default: line += run.round == kRoundInstall ? " TRELLEX=1 SECONDINSTALL=1 " : " TRELLEX=1 "; break;
        }
    }
    // Spelled so on purpose: the packages' scripts look for this value.
    return line + " REBOOT=ReallySupress";
}

INSTALLUILEVEL InternalUiLevel(const PackageRun& run, uint32_t ui_level) {
    if (run.round == kRoundSetup || ui_level == 0) return INSTALLUILEVEL_NONE;
    if (ui_level == 1 || run.uninstall || run.repair || run.round == kRoundRollback) {
        return static_cast<INSTALLUILEVEL>(INSTALLUILEVEL_BASIC | INSTALLUILEVEL_HIDECANCEL |
                                           INSTALLUILEVEL_PROGRESSONLY);
    }
    return INSTALLUILEVEL_FULL;
}

UINT AdjustPackageResult(UINT result, uint32_t round, bool force_reboot, bool own_reboot) {
    if (result == kResultRebootRequired && own_reboot) return ERROR_SUCCESS;
    if (result == ERROR_SUCCESS && force_reboot && round == kRoundInstall) {
        return own_reboot ? ERROR_SUCCESS : kResultRebootRequired;
    }
    return result;
}

PackageVerdict JudgePackageResult(UINT adjusted) {
    switch (adjusted) {
        case ERROR_SUCCESS: return {EntryOutcome::Success, kMessageInstallDone};
        case kResultCancelled: return {EntryOutcome::Cancelled, kMessageUserCancelled};
        case kResultRebootInitiated: return {EntryOutcome::RebootInitiated, kMessageInstallDoneReboot};
        case kResultRebootRequired: return {EntryOutcome::RebootRequired, kMessageInstallDoneReboot};
        default: return {EntryOutcome::Failed, kMessageInstallFailed};
    }
}

std::string ProgramArguments(bool is_engine, uint32_t reboot_policy, uint32_t ui_level) {
    if (is_engine) return "/q /r:n";
    std::string arguments;
    if (reboot_policy != 1) arguments += " /noreboot";
    if (ui_level == 0 || ui_level == 1) arguments += " /silent";
    return arguments;
}

std::string ProgramCommandLine(const std::string& path, const std::string& arguments) {
    return arguments.empty() ? win32::Quote(path) : win32::Quote(path) + ' ' + arguments;
}

ProgramVerdict JudgeProgramExit(std::optional<DWORD> exit_code, bool is_engine, bool is_nt) {
    if (!exit_code) return {EntryOutcome::Failed, false, kNoExitCode};
    const auto recorded = static_cast<int32_t>(*exit_code);
    if (is_engine && *exit_code == kEngineRebootExit) {
        return {is_nt ? EntryOutcome::Success : EntryOutcome::RebootNow, true, recorded};
    }
    return {*exit_code == 0 ? EntryOutcome::Success : EntryOutcome::Failed, false, recorded};
}

}  // namespace installer
