#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "installer/launcher/run_flags.h"
#include "installer/package/package_format.h"
#include "package_contract/result_file.h"

// The decisions of the round machine, apart from their effects: which round follows, what an entry's outcome does
// to the walk, how a failure is answered, and whether the run ends in a reboot.
namespace installer {

// The round after a walk that ran out of entries.
uint32_t NextRoundAfterWalk(uint32_t round, bool interaction_round);

// The round after a walk that a failed or cancelled entry stopped. Choosing the Rollback round may make a reboot
// pending first, when the package asks for one before rolling back.
uint32_t NextRoundAfterFailure(uint32_t round, RunFlags& flags, const PackageOptions& options);

// What the walk of a round does after an entry.
enum class WalkStep {
    Next,           // go on with the next entry
    Stop,           // the walk ends; the round is not complete
    HandleFailure,  // the entry failed or was cancelled
};

// Clears and sets the entry flags for `outcome`. `completed` becomes true where the walk may count as complete.
WalkStep ApplyOutcome(EntryOutcome outcome, bool was_last_entry, const PackageOptions& options, RunFlags& flags,
                      bool& completed);

// In the Install round, whether the failure dialog is asked; otherwise the answer is "cancel the package".
bool AsksAfterFailure(const PackageOptions& options);

struct FailureReaction {
    bool report_error;  // show and log the error message
    bool go_on;         // the walk goes on with the next entry
};
// How a failure or cancel in `round` is answered, given the failure dialog's `choice` in the Install round (0, IDOK or
// IDCANCEL). May choose the Rollback round.
FailureReaction ReactToFailure(uint32_t round, bool cancelled, int choice, const PackageOptions& options,
                               RunFlags& flags);

// Whether the Rollback round removes the entry `name`: only when the first Install-round record of that file name
// (compared without regard to case) says that it installed, with or without a reboot.
bool RollsBack(const std::vector<package_contract::ResultRecord>& records, const std::string& name);

struct RebootPlan {
    bool ask = false;    // ask with the reboot dialog; a refusal drops the reboot
    bool force = false;  // force applications closed
};
// Decides at the end of the run whether a reboot is pending (flags.RebootPending) and how it is made. `completed`
// is the result of the last walk.
RebootPlan DecideReboot(bool completed, const PackageOptions& options, RunFlags& flags);

}  // namespace installer
