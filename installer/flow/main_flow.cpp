#include "installer/flow/main_flow.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "installer/command_line/command_line_parser.h"
#include "installer/flow/cursor.h"
#include "installer/flow/decisions.h"
#include "installer/flow/option_file.h"
#include "installer/flow/switches.h"
#include "installer/flow/user_messages.h"
#include "installer/launcher/product_installer.h"
#include "installer/launcher/windows_installer.h"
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
#include "win32/text.h"

namespace installer {
namespace {

using package_contract::Round;

constexpr uint32_t Number(Round round) { return static_cast<uint32_t>(round); }

constexpr uint32_t kResultInstallFailure = ERROR_INSTALL_FAILURE;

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
    const std::string folder =
        run.package ? run.package->ExtractionFolder() : ReadStateString(kExtractDirValue).value_or("");
    run.package.reset();
    run.log.reset();
    run.options.reset();
    DeleteState();
    UnregisterResume();
    if (!folder.empty()) RemoveExtractionFolder(folder);
    return kExitStopped;
}

// The entries of one round and the decisions over them.
class RoundMachine {
public:
    RoundMachine(Run& run, InstallCursor& cursor, const SystemInfo& system)
        : run_(run),
          cursor_(cursor),
          options_(*run.options),
          is_nt_(system.IsNt()),
          engine_needed_(system.EngineNeeded()) {}

    RunFlags flags;

    // Runs the rounds until the package is finished or a reboot cuts it. The result of the last walk.
    bool RunRounds() {
        bool completed = true;
        while (cursor_.Round() != Number(Round::Finished)) {
            completed = RunRound();
            if (completed) {
                cursor_.SetRound(NextRoundAfterWalk(cursor_.Round(), options_.InteractionRound));
                continue;
            }
            if (flags.EntryFailed || flags.EntryCancelled) {
                cursor_.SetRound(NextRoundAfterFailure(cursor_.Round(), flags, options_));
            }
            if (flags.ProductStartedReboot || flags.RebootPending) break;
        }
        return completed;
    }

private:
    bool AnyInstallProductInstalled() {
        if (!any_installed_) any_installed_ = AnyProductAmong(run_.package->Entries(), InstalledProducts());
        return *any_installed_;
    }

    bool IsProductInstalled(const std::string& product_code) const {
        run_.log->Write("Checking Install State of Product Code:%s", product_code);
        const WindowsInstaller* const engine = BindWindowsInstaller();
        if (engine && engine->QueryProductState(product_code.c_str()) == INSTALLSTATE_DEFAULT) return true;
        run_.log->Write("Warning: Failed to determine if product was already installed!");
        return false;
    }

    // Only the products whose Install-round run succeeded are rolled back.
    bool InstalledInInstallRound(const std::string& name) const {
        const auto records = run_.installer->ReadResults();
        if (!records) return false;
        for (const auto& record : *records) {
            if (record.kind != Number(Round::Install) || !win32::EqualsIgnoreCase(record.file_name, name)) continue;
            return record.result == 0 || record.result == 3010 || record.result == 1641;
        }
        return false;
    }

    // An entry whose file could not be extracted fails like one that ran and failed.
    EntryOutcome FailUnextracted(const EntryRun& entry) const {
        run_.log->WriteMessage(kMessageInstallFailed, entry.name);
        if (entry.is_program) {
            run_.installer->AppendResult(
                entry.is_engine ? package_contract::kEngineRecordKind : package_contract::kProgramRecordKind,
                entry.name, -1, false);
        } else {
            run_.installer->AppendResult(entry.round, entry.name, kResultInstallFailure, true);
        }
        return EntryOutcome::Failed;
    }

    bool RunRound() {
        bool completed = true;
        const std::vector<TocEntry>& entries = run_.package->Entries();
        for (;;) {
            const auto handed_out = cursor_.NextEntry(
                entries, is_nt_, engine_needed_, [this](uint32_t index) { return run_.package->WaitForEntry(index); });
            if (!handed_out) return completed;
            const TocEntry& entry = entries[handed_out->index];
            RegisterResume(!options_.Resumed, !options_.InteractionRound);
            if (entry.Has(entry_flags::ExtractOnly)) continue;

            bool repair = options_.Repair;
            if (!options_.Uninstall && entry.Has(entry_flags::MsiPackage) &&
                entry.Has(entry_flags::RepairIfInstalled)) {
                run_.log->Write("Checking if product is already installed: %s", entry.NameA());
                if (IsProductInstalled(entry.ProductCodeA())) {
                    repair = true;
                    run_.log->Write(
                        "Product is already installed.  Product will be launched in 'repair' mode using the install "
                        "included in this Package.");
                } else {
                    run_.log->Write(
                        "Product is not installed.  Product will be launched using the install included in this "
                        "Package.");
                }
            }
            if ((options_.Uninstall || options_.Repair) &&
                !(entry.Has(entry_flags::MsiPackage) && !entry.Has(entry_flags::InteractionOnly))) {
                continue;
            }
            if (entry.Has(entry_flags::InteractionOnly) && !options_.InteractionRound) continue;
            if (cursor_.Round() == Number(Round::Interaction) && AnyInstallProductInstalled()) {
                cursor_.SetRound(Number(Round::Install));
                options_.InteractionRound = 0;
                continue;
            }
            if (cursor_.Round() == Number(Round::Rollback) && !InstalledInInstallRound(entry.NameA())) continue;

            const EntryRun run = MakeEntryRun(entry, repair);
            WriteStateDword(kInstallingValue, 1);
            const EntryOutcome outcome =
                handed_out->extracted ? run_.installer->InstallEntry(run, flags) : FailUnextracted(run);
            DeleteState(kInstallingValue);

            const bool was_last = cursor_.IsLastEntry(entries.size());
            switch (ApplyOutcome(outcome, was_last, options_, flags, completed)) {
                case WalkStep::Next: continue;
                case WalkStep::Stop: return false;
                case WalkStep::HandleFailure: break;
            }
            const bool cancelled = flags.EntryCancelled;
            int choice = kCancelPackage;
            if (cursor_.Round() == Number(Round::Install) && AsksAfterFailure(options_)) {
                choice = AskAfterFailure(cancelled);
            }
            const FailureReaction reaction = ReactToFailure(cursor_.Round(), cancelled, choice, options_, flags);
            if (reaction.report_error) ReportError(kMessageInstallError, MB_ICONHAND, &options_, run_.log.get());
            completed = false;
            if (!reaction.go_on) return false;
            completed = true;
        }
    }

    EntryRun MakeEntryRun(const TocEntry& entry, bool repair) const {
        EntryRun run;
        run.name = entry.NameA();
        run.round = cursor_.Round();
        run.is_program = entry.Has(entry_flags::Executable);
        run.is_engine = entry.Has(entry_flags::InstallerEngine);
        run.is_nt = is_nt_;
        run.interaction_off = !options_.InteractionRound;
        if (!options_.Uninstall) {
            run.force_reboot = entry.Has(is_nt_ ? entry_flags::RebootAfterNT : entry_flags::RebootAfter9x);
            run.own_reboot = entry.Has(is_nt_ ? entry_flags::OwnRebootNT : entry_flags::OwnReboot9x);
        }
        run.uninstall = options_.Uninstall;
        run.repair = repair;
        return run;
    }

    Run& run_;
    InstallCursor& cursor_;
    PackageOptions& options_;
    bool is_nt_;
    bool engine_needed_;
    std::optional<bool> any_installed_;
};

// What the start-up passes found.
struct StartUp {
    bool resumed = false;
    bool os_supported = true;
};

}  // namespace

int RunInstaller(HINSTANCE instance) {
    SetProgramInstance(instance);
    const SystemInfo system;
    const bool is_nt = system.IsNt();
    const bool engine_needed = system.EngineNeeded();

    Run run;
    StartUp start;
    for (int pass = 0;; ++pass) {
        start.resumed = ReadStateDword(kRoundValue).has_value();
        const auto folder =
            ChooseExtractionFolder(ReadStateString(kExtractDirValue), start.resumed, ExtractionBase(), GetTickCount());
        if (!folder) {
            DeleteState();
            UnregisterResume();
            return kExitStopped;
        }
        WriteStateString(kExtractDirValue, *folder);
        run.package = std::make_unique<PackageFile>(win32::ModulePath(), ReadPackageLocation(), *folder);
        run.log = std::make_unique<InstallLog>(is_nt);

        start.os_supported = IsSupportedOs(system);
        if (!start.os_supported) ReportError(kMessageUnsupportedWindows, MB_ICONHAND, nullptr, run.log.get());

        run.options = std::make_unique<PackageOptions>();
        uint32_t length = sizeof(PackageOptions);
        if (!run.package->CopyOptions(run.options.get(), length)) return StopRun(run);
        if (!ParseOptions(*run.options, *run.log)) return StopRun(run);
        if (run.package->IsDamaged()) {
            ReportError(kMessageInstallError, MB_ICONHAND, run.options.get(), run.log.get());
            return StopRun(run);
        }
        if (!start.resumed) run.options->Resumed = 0;
        if (!start.resumed || run.options->Resumed || pass > 0) break;
        // The state belongs to an earlier run that was not started again by its resume entry.
        StopRun(run);
    }
    PackageOptions& options = *run.options;

    if (options.Resumed) WaitResumeDelay();
    if (!start.os_supported) return StopRun(run);
    if (options.Resumed && ReadStateDword(kInstallingValue)) {
        DeleteState(kInstallingValue);
        if (ShowMessage(kMessageInterrupted, MB_YESNO | MB_ICONEXCLAMATION, &options) != IDYES) return StopRun(run);
    }
    if (!options.Resumed && !run.package->CheckDiskSpace(is_nt, engine_needed)) {
        ReportError(kMessageNoDiskSpace, MB_ICONHAND, &options, run.log.get());
        return StopRun(run);
    }
    if (options.AdminRequired && !system.administrator) {
        ReportError(kMessageNotAdministrator, MB_ICONHAND, &options, run.log.get());
        return StopRun(run);
    }
    if (engine_needed && !(is_nt ? options.EngineForNT : options.EngineFor9x)) {
        ReportError(kMessageEngineTooOld, MB_ICONHAND, &options, run.log.get());
        return StopRun(run);
    }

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

    RoundMachine machine(run, cursor, system);
    machine.flags.ProductHandlesReboot = ScanRebootFlags(run.package->Entries(), is_nt);

    bool done = cursor.Round() == Number(Round::Finished);
    bool completed = true;
    if (!done) {
        run.package->StartExtraction(is_nt, engine_needed);
        StartProgressWindow();
        const std::string& folder = run.package->ExtractionFolder();
        run.installer->SetFolder(folder.empty() ? "." : folder);
        SeedOptionFile(run.installer->Folder(), options);
        // A resumed removal or repair goes on where it stopped; starting again would repeat an entry that
        // asked for a reboot, and reboot for ever.
        if ((options.Uninstall || options.Repair) && !options.Resumed) cursor.SetRound(Number(Round::Install));
        completed = machine.RunRounds();
        done = cursor.Round() == Number(Round::Finished);
    }

    CloseProgressWindow();
    const RebootPlan plan = DecideReboot(completed, options, machine.flags);
    if (machine.flags.RebootPending && plan.ask && !AskReboot(done)) machine.flags.RebootPending = false;

    if (done) {
        UnregisterResume();
        DeleteState();
        run.package->RemoveExtractionFolder();
        run.log->WriteMessage(kMessageEndOfPackage);
    }
    const bool reboot = machine.flags.RebootPending;
    run.package.reset();
    run.installer.reset();
    run.log.reset();
    run.options.reset();
    if (reboot) RebootSystem(plan.force);
    return kExitRoundsReached;
}

}  // namespace installer
