#pragma once

#include <string>
#include <vector>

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
    bool WriteCurrentLists = true;
    // False after a snapshot that could not be read: every op of the store would then look new.
    bool snapshot_read = true;

    // The lists of sources and targets that the stages read, in store order; an empty target is a delete.
    std::vector<std::string> SnapshotSources() const { return Column(snapshot, &PendingOp::source); }
    std::vector<std::string> SnapshotTargets() const { return Column(snapshot, &PendingOp::target); }
    std::vector<std::string> CurrentSources() const { return Column(current, &PendingOp::source); }
    std::vector<std::string> CurrentTargets() const { return Column(current, &PendingOp::target); }

private:
    static std::vector<std::string> Column(const PendingOps& ops, std::string PendingOp::*name) {
        std::vector<std::string> column;
        for (const PendingOp& op : ops.ops) column.push_back(op.*name);
        return column;
    }
};

enum LockedFileOpsStage : int { kTakeSnapshot = 0, kResolveNew = 1, kWriteBack = 2 };

// The three stages around an uninstall, on the store that `use_wininit` picks. Always 1.
int ExamineLockedFileOps(COldsweepApp& app, LockedFileOpsState& state, int use_wininit, int stage);

}  // namespace upgrade
