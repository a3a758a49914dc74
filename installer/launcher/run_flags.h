#pragma once

#include <cstdint>

namespace installer {

// The result of running one entry. No other value is produced.
enum class EntryOutcome : uint32_t {
    Success = 0,
    Failed = 1,
    Cancelled = 3,
    RebootInitiated = 4,  // the Windows Installer has started a reboot
    RebootRequired = 5,   // the product needs a reboot to complete
    RebootNow = 6,        // the engine redistributable needs a reboot before anything else can run (Windows 9x)
};

// The run-wide flags of one package run, used on the main thread only.
struct RunFlags {
    bool EntryFailed = false;
    bool EntryCancelled = false;
    bool RebootPending = false;         // a reboot is made when the program ends
    bool ProductStartedReboot = false;  // the Windows Installer has started a reboot
    bool RollbackChosen = false;        // the Rollback round is to follow
    bool EngineAskedReboot = false;     // the new Windows Installer engine needs a reboot
    bool ProductHandlesReboot = false;  // a product of the package deals with its own reboot
};

}  // namespace installer
