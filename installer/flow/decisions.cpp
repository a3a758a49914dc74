#include "installer/flow/decisions.h"

#include "package_contract/rounds.h"
#include "win32/text.h"

namespace installer {
namespace {

using package_contract::Round;

constexpr uint32_t Number(Round round) { return static_cast<uint32_t>(round); }

}  // namespace

uint32_t NextRoundAfterWalk(uint32_t round, bool interaction_round) {
    switch (static_cast<Round>(round)) {
        case Round::Setup: return Number(interaction_round ? Round::Interaction : Round::Install);
        case Round::Interaction: return Number(Round::Install);
        default: return Number(Round::Finished);
    }
}

uint32_t NextRoundAfterFailure(uint32_t round, RunFlags& flags, const PackageOptions& options) {
    if (round != Number(Round::Install) || !flags.RollbackChosen || options.Uninstall || options.Repair) {
        return Number(Round::Finished);
    }
    if (options.RebootBeforeRollback) flags.RebootPending = true;
    return Number(Round::Rollback);
}

WalkStep ApplyOutcome(EntryOutcome outcome, bool was_last_entry, const PackageOptions& options, RunFlags& flags,
                      bool& completed) {
    flags.EntryFailed = false;
    flags.EntryCancelled = false;
    switch (outcome) {
        case EntryOutcome::Success: completed = true; return WalkStep::Next;
        case EntryOutcome::Failed: flags.EntryFailed = true; return WalkStep::HandleFailure;
        case EntryOutcome::Cancelled: flags.EntryCancelled = true; return WalkStep::HandleFailure;
        case EntryOutcome::RebootInitiated: flags.ProductStartedReboot = true; return WalkStep::Stop;
        case EntryOutcome::RebootRequired:
            flags.RebootPending = true;
            if (!was_last_entry && options.RebootPolicy == kRebootAsSoonAsNeeded) return WalkStep::Stop;
            completed = true;
            return WalkStep::Next;
        case EntryOutcome::RebootNow: flags.RebootPending = true; return WalkStep::Stop;
    }
    flags.EntryFailed = true;
    return WalkStep::HandleFailure;
}

bool AsksAfterFailure(const PackageOptions& options) { return options.ProductCount >= 2; }

FailureReaction ReactToFailure(uint32_t round, bool cancelled, int choice, const PackageOptions& options,
                               RunFlags& flags) {
    if (round != Number(Round::Install)) return {!cancelled, false};
    switch (choice) {
        case IDOK: return {false, false};
        case IDCANCEL: flags.RollbackChosen = true; return {false, false};
        default:
            // Without a dialog nobody could choose the rollback, so the package's own setting chooses it.
            if (options.UiLevel <= kUiBasic && options.RollbackAllowed) {
                flags.RollbackChosen = true;
                return {false, false};
            }
            return {false, true};
    }
}

bool RollsBack(const std::vector<package_contract::ResultRecord>& records, const std::string& name) {
    for (const auto& record : records) {
        if (record.kind != Number(Round::Install) || !win32::EqualsIgnoreCase(record.file_name, name)) continue;
        return record.result == ERROR_SUCCESS || record.result == ERROR_SUCCESS_REBOOT_REQUIRED ||
               record.result == ERROR_SUCCESS_REBOOT_INITIATED;
    }
    return false;
}

RebootPlan DecideReboot(bool completed, const PackageOptions& options, RunFlags& flags) {
    RebootPlan plan;
    if (flags.ProductStartedReboot) return plan;
    if (completed) {
        switch (options.RebootPolicy) {
            case kRebootNever: flags.RebootPending = false; break;
            case kRebootAsSoonAsNeeded: flags.RebootPending = flags.RebootPending || options.RebootAtEnd; break;
            case kRebootAtEndOfPackage: flags.RebootPending = flags.RebootPending || !options.RebootOnlyIfNeeded; break;
            default: break;
        }
    }
    if (!flags.RebootPending && flags.EngineAskedReboot && !flags.ProductHandlesReboot) flags.RebootPending = true;
    if (!flags.RebootPending) return plan;
    if (options.PromptBeforeReboot == 0) {
        plan.force = options.ForceAppsClosed;
    } else if (options.RebootPolicy != kRebootNever) {
        plan.ask = true;
    }
    return plan;
}

}  // namespace installer
