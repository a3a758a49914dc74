#include "installer/flow/main_flow.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "installer/command_line/command_line_parser.h"
#include "installer/flow/cursor.h"
#include "installer/flow/decisions.h"
#include "installer/flow/option_file.h"
#include "installer/flow/round_walk.h"
#include "installer/flow/switches.h"
#include "installer/flow/user_messages.h"
#include "installer/launcher/product_installer.h"
#include "installer/log/install_log.h"
#include "installer/messages/message_table.h"
#include "installer/package/extraction_folder.h"
#include "installer/package/package_file.h"
#include "installer/state/resume.h"
#include "installer/state/state_store.h"
#include "installer/system/system_info.h"
#include "installer/ui/dialogs.h"
#include "installer/ui/progress_window.h"
#include "package_contract/rounds.h"
#include "win32/module.h"

namespace installer {
namespace {

using package_contract::Round;

constexpr uint32_t Number(Round round) { return static_cast<uint32_t>(round); }

// The objects of one run, released in this order at its end.
struct Run {
    std::unique_ptr<PackageFile> package;
    std::unique_ptr<InstallLog> log;
    std::unique_ptr<PackageOptions> options;
    std::unique_ptr<ProductInstaller> installer;
};

bool ParseOptions(PackageOptions& options, InstallLog& log) {
    CommandLineParser& parser = ParsedCommandLine();
    std::vector<Switch> switches;
    for (const CommandSwitch* given = parser.NextSwitch(true); given; given = parser.NextSwitch(false)) {
        switches.push_back({given->Name(), given->Value()});
    }
    std::optional<std::wstring> log_path;
    switch (ApplySwitches(switches, options, log_path)) {
        case SwitchVerdict::Help: ShowUsage(kNoMessage); return false;
        case SwitchVerdict::Bad: ShowUsage(kMessageBadSwitch); return false;
        case SwitchVerdict::Run: break;
    }
    log.SetEnabled(options.LogMode != kLogNone);
    if (log.Enabled()) log.Open(log_path);
    return true;
}

// Everything of a run that did not reach the rounds goes, the waiting package of an earlier run with it.
int StopRun(Run& run) {
    const std::string folder = run.package ? run.package->ExtractionFolder() : "";
    run.package.reset();
    run.log.reset();
    run.options.reset();
    DeleteState();
    UnregisterResume();
    if (!folder.empty()) RemoveExtractionFolder(folder);
    return kExitStopped;
}

// Opens the package, reads its options and applies the command line. A run that finds the state of an earlier run
// that was not started again by its resume entry abandons that run and starts afresh. False when the run is to stop;
// the run's objects are then released.
bool OpenRun(Run& run, const SystemInfo& system, bool& os_supported) {
    for (int pass = 0;; ++pass) {
        const bool resumed = ReadStateDword(kRoundValue).has_value();
        const auto stored = LoadExtractDir();
        // A run that ended before it stored a round leaves a folder that no later run would use.
        if (stored && !resumed) RemoveExtractionFolder(*stored);
        const auto folder = ChooseExtractionFolder(stored, resumed, ExtractionBase(), GetTickCount());
        if (!folder) {
            DeleteState();
            UnregisterResume();
            return false;
        }
        SaveExtractDir(*folder);
        run.package = std::make_unique<PackageFile>(win32::ModulePath(), ReadPackageLocation(), *folder);
        run.log = std::make_unique<InstallLog>(system.IsNt());

        // There are no options yet, so this box is shown at every UI level.
        os_supported = IsSupportedOs(system);
        if (!os_supported && pass == 0) ReportError(kMessageUnsupportedWindows, MB_ICONHAND, nullptr, run.log.get());

        run.options = std::make_unique<PackageOptions>();
        uint32_t length = sizeof(PackageOptions);
        if (!run.package->CopyOptions(run.options.get(), length) || !ParseOptions(*run.options, *run.log)) {
            StopRun(run);
            return false;
        }
        if (run.package->IsDamaged()) {
            ReportError(kMessageInstallError, MB_ICONHAND, run.options.get(), run.log.get());
            StopRun(run);
            return false;
        }
        if (!resumed) run.options->Resumed = 0;
        if (!resumed || run.options->Resumed || pass > 0) return true;
        StopRun(run);
    }
}

// The gates that a run passes before its rounds. False when one stopped the run.
bool PassGates(const Run& run, const SystemInfo& system, bool os_supported) {
    const PackageOptions& options = *run.options;
    if (options.Resumed) WaitResumeDelay();
    if (!os_supported) return false;
    if (options.Resumed && ReadStateDword(kInstallingValue)) {
        DeleteState(kInstallingValue);
        if (ShowMessage(kMessageInterrupted, MB_YESNO | MB_ICONEXCLAMATION, &options) != IDYES) return false;
    }
    const auto refuse = [&](int message) {
        ReportError(message, MB_ICONHAND, &options, run.log.get());
        return false;
    };
    if (!options.Resumed && !run.package->CheckDiskSpace(system.IsNt(), system.EngineNeeded())) {
        return refuse(kMessageNoDiskSpace);
    }
    if (options.AdminRequired && !system.administrator) return refuse(kMessageNotAdministrator);
    if (system.EngineNeeded() && !(system.IsNt() ? options.EngineForNT : options.EngineFor9x)) {
        return refuse(kMessageEngineTooOld);
    }
    return true;
}

}  // namespace

int RunInstaller(HINSTANCE instance) {
    SetProgramInstance(instance);
    const SystemInfo system;
    Run run;
    bool os_supported = true;
    if (!OpenRun(run, system, os_supported)) return kExitStopped;
    if (!PassGates(run, system, os_supported)) return StopRun(run);
    PackageOptions& options = *run.options;

    InstallCursor cursor = InstallCursor::Load();
    if (ReadStateDword(kResumePreviousValue)) {
        DeleteState(kResumePreviousValue);
        DeleteState(kInstallingValue);
        cursor.StepBack(run.package->Entries());
    }
    if (options.UiLevel != kUiFull || options.Uninstall || options.Repair) options.InteractionRound = 0;
    SetUiOptions(&options);

    run.installer = std::make_unique<ProductInstaller>();
    run.installer->SetOptions(&options);
    run.installer->SetLog(run.log.get());
    run.installer->SetUi({SetProgressText, ExternalUiHandler, ProgressWindowHandle});
    if (cursor.Round() == 0 && cursor.Step() == 0) run.log->WriteMessage(kMessageStartOfPackage, GetCommandLineA());

    RoundWalk walk({*run.package, *run.installer, *run.log, options}, cursor, system);
    walk.flags.ProductHandlesReboot = ScanRebootFlags(run.package->Entries(), system.IsNt());

    bool done = cursor.Round() == Number(Round::Finished);
    bool completed = true;
    if (!done) {
        run.package->StartExtraction(system.IsNt(), system.EngineNeeded());
        StartProgressWindow();
        const std::string& folder = run.package->ExtractionFolder();
        run.installer->SetFolder(folder.empty() ? "." : folder);
        SeedOptionFile(run.installer->Folder(), options);
        // A removal or a repair runs the Install round alone, from its first entry. One resumed inside that round
        // goes on where it stopped: starting again would repeat an entry that asked for a reboot, and reboot for
        // ever. Any other stored round is not one that a removal or a repair walks.
        const bool resumed_in_install = options.Resumed && cursor.Round() == Number(Round::Install);
        if ((options.Uninstall || options.Repair) && !resumed_in_install) cursor.SetRound(Number(Round::Install));
        completed = walk.RunRounds();
        done = cursor.Round() == Number(Round::Finished);
    }

    CloseProgressWindow();
    const RebootPlan plan = DecideReboot(completed, options, walk.flags);
    if (walk.flags.RebootPending && plan.ask && !AskReboot(done)) walk.flags.RebootPending = false;

    if (done) {
        UnregisterResume();
        DeleteState();
        run.package->RemoveExtractionFolder();
        run.log->WriteMessage(kMessageEndOfPackage);
    }
    const bool reboot = walk.flags.RebootPending;
    run.package.reset();
    run.installer.reset();
    run.log.reset();
    run.options.reset();
    if (reboot) RebootSystem(plan.force);
    return kExitRoundsReached;
}

}  // namespace installer
