#pragma once

#include "upgrade/pending_operations.h"

// The two stores of pending reboot operations on this machine: the registry value of the NT family and WININIT.INI
// of Windows 9x. Loading takes a snapshot, and saving writes the store back without what is done. Every step writes
// to the library's log.
namespace upgrade {

class COldsweepApp;

enum class OpStore { Registry, Wininit };

// With `follow_system` the store of the running system; else the registry when `use_registry` is 1.
OpStore ChooseOpStore(int follow_system, int use_registry);

// What loading a store came to: `answer` is the step's answer, which its log line gives, and `read` tells whether the
// ops of the store are known. A WININIT.INI of 0 bytes answers 0, yet it is read: it holds no ops.
struct OpsLoad {
    int answer = 1;
    bool read = true;
};

// Empties `ops`, then reads the chosen store into it. Answers 1 when the store was read, also when it is absent or a
// registry value without ops; 0 when it could not be read, and for a WININIT.INI of 0 bytes. `ops` stays empty then.
// Only a key or value that is not there is absent: one that cannot be opened or read could not be read.
OpsLoad LoadLockedFileOps(COldsweepApp& app, PendingOps& ops, int follow_system, int use_registry);

// Writes the ops marked kKeep back to the chosen store, with all else the store holds. 1 on success and when there
// is nothing to write; 0 when the store could not be read or written, and it is then as it was.
int SaveLockedFileOps(COldsweepApp& app, const PendingOps& ops, const DoneMarks& marks, int follow_system,
                      int use_registry);

}  // namespace upgrade
