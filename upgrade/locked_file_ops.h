#pragma once

#include "upgrade/op_stores.h"
#include "upgrade/pending_operations.h"

// Around an uninstall: the pending reboot operations that appeared since a snapshot of the store are carried out at
// once where their files are free, and marked done so that the write-back drops them. Every step writes to the
// library's log.
namespace upgrade {

class COldsweepApp;

// Carries out every op of `current` that `snapshot` lacks and that can be done now, and marks it done. `marks` gets
// one entry per op of `current`. Always 1.
int ResolveLockedFileOps(COldsweepApp& app, const PendingOps& snapshot, const PendingOps& current, DoneMarks& marks);

// What `ExamineLockedFileOps` keeps between its stages, for the library's lifetime.
struct LockedFileOpsState {
    PendingOps snapshot;
    PendingOps current;
    DoneMarks done;
    // Tells stage 2 to write the current ops rather than the snapshot.
    bool write_current_lists = true;
    // False after a snapshot that could not be read: every op of the store would then look new.
    bool snapshot_read = true;
};

enum LockedFileOpsStage : int { kTakeSnapshot = 0, kResolveNew = 1, kWriteBack = 2 };

// The three stages around an uninstall, on the store that `use_wininit` picks. Always 1.
int ExamineLockedFileOps(COldsweepApp& app, LockedFileOpsState& state, int use_wininit, int stage);

}  // namespace upgrade
