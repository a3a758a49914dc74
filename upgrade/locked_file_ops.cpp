#include "upgrade/locked_file_ops.h"

#include <windows.h>

#include "upgrade/oldsweep_app.h"
#include "upgrade/paths.h"
#include "win32/text.h"

namespace upgrade {
namespace {

// A delete of the op's source, when it can be done now. False while it is locked.
bool DeleteNow(COldsweepApp& app, const PendingOp& op, int number) {
    const bool folder = DirectoryExists(op.source) != 0;
    const bool exists = folder || FileExists(op.source) != 0;
    bool cleared = false;
    const DWORD attributes = GetFileAttributesA(op.source.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
        cleared = SetFileAttributesA(op.source.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    }
    const bool removed = folder ? RemoveDirectoryA(op.source.c_str()) : exists && DeleteFileA(op.source.c_str());
    if (exists && !removed) {
        app.OswLog(win32::Format("FileOp%d: Delete %s [Still Locked]", number, op.source.c_str()));
        return false;
    }
    app.OswLog(win32::Format("FileOp%d: Delete %s [%s]%s", number, op.source.c_str(),
                             exists ? "Completed, Removed" : "Source Doesn't Exist, Removed",
                             cleared ? "[ReadOnly Cleared]" : ""));
    return true;
}

bool CopyNow(COldsweepApp& app, const PendingOp& op, int number) {
    const bool exists = FileExists(op.source) != 0;
    if (exists && !CopyFileA(op.source.c_str(), op.target.c_str(), FALSE)) {
        app.OswLog(
            win32::Format("FileOp%d: Copy %s -> %s [Still Locked]", number, op.source.c_str(), op.target.c_str()));
        return false;
    }
    app.OswLog(win32::Format("FileOp%d: Copy %s -> %s [%s]", number, op.source.c_str(), op.target.c_str(),
                             exists ? "Completed, Removed" : "Source Doesn't Exist, Removed"));
    return true;
}

}  // namespace

int ResolveLockedFileOps(COldsweepApp& app, const PendingOps& snapshot, const PendingOps& current, DoneMarks& marks) {
    const LoggedStep step(app.log, "ResolveLockedFileOps()");
    DoneMarks new_flags;
    const size_t count = CompareLockedFileOps(snapshot, current, new_flags);
    marks.assign(current.ops.size(), kKeep);
    app.OswLog(win32::Format("%d New File Operations:", static_cast<int>(count)));
    for (size_t i = 0; i < current.ops.size(); ++i) {
        if (!new_flags[i]) continue;
        const PendingOp& op = current.ops[i];
        const int number = static_cast<int>(i + 1);
        // Carried out by a changed name, the op could hit another file.
        if (!op.exact) {
            app.OswLog(op.IsDelete() ? win32::Format("FileOp%d: Delete %s [Still Locked]", number, op.source.c_str())
                                     : win32::Format("FileOp%d: Copy %s -> %s [Still Locked]", number,
                                                     op.source.c_str(), op.target.c_str()));
            continue;
        }
        if (op.IsDelete() ? DeleteNow(app, op, number) : CopyNow(app, op, number)) marks[i] = kDone;
    }
    return step.Return(1);
}

int ExamineLockedFileOps(COldsweepApp& app, LockedFileOpsState& state, int use_wininit, int stage) {
    const LoggedStep step(app.log, "ExamineLockedFileOps()");
    const int use_registry = use_wininit == 0 ? 1 : 0;
    switch (stage) {
        case kTakeSnapshot:
            state.WriteCurrentLists = false;
            state.snapshot_read = LoadLockedFileOps(app, state.snapshot, 0, use_registry).read;
            break;
        case kResolveNew:
            state.WriteCurrentLists = true;
            LoadLockedFileOps(app, state.current, 0, use_registry);
            state.done.assign(state.current.ops.size(), kKeep);
            if (state.snapshot_read) ResolveLockedFileOps(app, state.snapshot, state.current, state.done);
            break;
        case kWriteBack:
            if (state.WriteCurrentLists && !state.snapshot_read) {
                app.OswLog("No snapshot was read before: the store is left as it is");
            } else if (state.WriteCurrentLists) {
                SaveLockedFileOps(app, state.current, state.done, 0, use_registry);
            } else {
                SaveLockedFileOps(app, state.snapshot, DoneMarks(state.snapshot.ops.size(), kKeep), 0, use_registry);
            }
            break;
        default: break;
    }
    return step.Return(1);
}

}  // namespace upgrade
