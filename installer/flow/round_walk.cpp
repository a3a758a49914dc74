#include "installer/flow/round_walk.h"

#include <vector>

#include "installer/flow/decisions.h"
#include "installer/flow/user_messages.h"
#include "installer/launcher/windows_installer.h"
#include "installer/messages/message_table.h"
#include "installer/state/resume.h"
#include "installer/state/state_store.h"
#include "installer/ui/dialogs.h"
#include "package_contract/result_file.h"
#include "package_contract/rounds.h"
#include "win32/text.h"

namespace installer {
namespace {

using package_contract::Round;

constexpr uint32_t Number(Round round) { return static_cast<uint32_t>(round); }

// What an entry that could not be extracted records, as a package that failed.
constexpr int32_t kResultInstallFailure = ERROR_INSTALL_FAILURE;
constexpr int32_t kProgramNotStarted = -1;

}  // namespace

bool RoundWalk::RunRounds() {
    bool completed = true;
    while (cursor_.Round() != Number(Round::Finished)) {
        completed = RunRound();
        if (completed) {
            cursor_.SetRound(NextRoundAfterWalk(cursor_.Round(), run_.options.InteractionRound));
            continue;
        }
        if (flags.EntryFailed || flags.EntryCancelled) {
            cursor_.SetRound(NextRoundAfterFailure(cursor_.Round(), flags, run_.options));
        }
        if (flags.ProductStartedReboot || flags.RebootPending) break;
    }
    return completed;
}

bool RoundWalk::AnyInstallProductInstalled() {
    if (!any_installed_) any_installed_ = AnyProductAmong(run_.package.Entries(), InstalledProducts());
    return *any_installed_;
}

bool RoundWalk::IsProductInstalled(const std::string& product_code) const {
    run_.log.Write("Checking Install State of Product Code:%s", product_code);
    const WindowsInstaller* const engine = BindWindowsInstaller();
    if (engine && engine->QueryProductState(product_code.c_str()) == INSTALLSTATE_DEFAULT) return true;
    run_.log.Write("Warning: Failed to determine if product was already installed!");
    return false;
}

// An entry whose file could not be extracted fails like one that ran and failed.
EntryOutcome RoundWalk::FailUnextracted(const EntryRun& entry) const {
    run_.log.WriteMessage(kMessageInstallFailed, entry.name);
    if (entry.is_program) {
        run_.installer.AppendResult(
            entry.is_engine ? package_contract::kEngineRecordKind : package_contract::kProgramRecordKind, entry.name,
            kProgramNotStarted, false);
    } else {
        run_.installer.AppendResult(entry.round, entry.name, kResultInstallFailure, true);
    }
    return EntryOutcome::Failed;
}

bool RoundWalk::RunRound() {
    bool completed = true;
    const std::vector<TocEntry>& entries = run_.package.Entries();
    for (;;) {
        const auto handed_out = cursor_.NextEntry(entries, is_nt_, engine_needed_,
                                                  [this](uint32_t index) { return run_.package.WaitForEntry(index); });
        if (!handed_out) return completed;
        const TocEntry& entry = entries[handed_out->index];
        RegisterResume(!run_.options.Resumed, !run_.options.InteractionRound);
        if (entry.Has(entry_flags::ExtractOnly)) continue;

        bool repair = run_.options.Repair;
        if (!run_.options.Uninstall && entry.Has(entry_flags::MsiPackage) &&
            entry.Has(entry_flags::RepairIfInstalled)) {
            run_.log.Write("Checking if product is already installed: %s", entry.NameA());
            if (IsProductInstalled(entry.ProductCodeA())) {
                repair = true;
                run_.log.Write(
                    "Product is already installed.  Product will be launched in 'repair' mode using the install "
                    "included in this Package.");
            } else {
                run_.log.Write(
                    "Product is not installed.  Product will be launched using the install included in this "
                    "Package.");
            }
        }
        if ((run_.options.Uninstall || run_.options.Repair) &&
            !(entry.Has(entry_flags::MsiPackage) && !entry.Has(entry_flags::InteractionOnly))) {
            continue;
        }
        if (entry.Has(entry_flags::InteractionOnly) && !run_.options.InteractionRound) continue;
        if (cursor_.Round() == Number(Round::Interaction) && AnyInstallProductInstalled()) {
            cursor_.SetRound(Number(Round::Install));
            run_.options.InteractionRound = 0;
            continue;
        }
        if (cursor_.Round() == Number(Round::Rollback) &&
            !RollsBack(run_.installer.ReadResults().value_or(std::vector<package_contract::ResultRecord>{}),
                       entry.NameA()))
            continue;

        const EntryRun run = MakeEntryRun(entry, repair);
        WriteStateDword(kInstallingValue, 1);
        const EntryOutcome outcome =
            handed_out->extracted ? run_.installer.InstallEntry(run, flags) : FailUnextracted(run);
        DeleteState(kInstallingValue);

        const bool was_last = cursor_.IsLastEntry(entries.size());
        switch (ApplyOutcome(outcome, was_last, run_.options, flags, completed)) {
            case WalkStep::Next: continue;
            case WalkStep::Stop: return false;
            case WalkStep::HandleFailure: break;
        }
        const bool cancelled = flags.EntryCancelled;
        int choice = kCancelPackage;
        if (cursor_.Round() == Number(Round::Install) && AsksAfterFailure(run_.options)) {
            choice = AskAfterFailure(cancelled);
        }
        const FailureReaction reaction = ReactToFailure(cursor_.Round(), cancelled, choice, run_.options, flags);
        if (reaction.report_error) ReportError(kMessageInstallError, MB_ICONHAND, &run_.options, &run_.log);
        completed = false;
        if (!reaction.go_on) return false;
        completed = true;
    }
}

EntryRun RoundWalk::MakeEntryRun(const TocEntry& entry, bool repair) const {
    EntryRun run;
    run.name = entry.NameA();
    run.round = cursor_.Round();
    run.is_program = entry.Has(entry_flags::Executable);
    run.is_engine = entry.Has(entry_flags::InstallerEngine);
    run.is_nt = is_nt_;
    run.interaction_off = !run_.options.InteractionRound;
    if (!run_.options.Uninstall) {
        run.force_reboot = entry.Has(is_nt_ ? entry_flags::RebootAfterNT : entry_flags::RebootAfter9x);
        run.own_reboot = entry.Has(is_nt_ ? entry_flags::OwnRebootNT : entry_flags::OwnReboot9x);
    }
    run.uninstall = run_.options.Uninstall;
    run.repair = repair;
    return run;
}

}  // namespace installer
