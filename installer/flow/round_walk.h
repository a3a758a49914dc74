#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "installer/flow/cursor.h"
#include "installer/launcher/product_installer.h"
#include "installer/launcher/run_flags.h"
#include "installer/log/install_log.h"
#include "installer/package/package_file.h"
#include "installer/system/system_info.h"

namespace installer {

// What the rounds work with. The walk changes only the options' Interaction round.
struct RunParts {
    PackageFile& package;
    ProductInstaller& installer;
    const InstallLog& log;
    PackageOptions& options;
};

// Walks the rounds of a package entry by entry, from the stored cursor, and handles each entry's outcome.
class RoundWalk {
public:
    RoundWalk(const RunParts& run, InstallCursor& cursor, const SystemInfo& system)
        : run_(run), cursor_(cursor), is_nt_(system.IsNt()), engine_needed_(system.EngineNeeded()) {}

    RunFlags flags;

    // Runs the rounds until the package is finished or a reboot cuts it. The result of the last walk: true when it
    // ran out of entries.
    bool RunRounds();

private:
    // One round from its stored step; false when an outcome stopped it.
    bool RunRound();
    EntryRun MakeEntryRun(const TocEntry& entry, bool repair) const;
    EntryOutcome FailUnextracted(const EntryRun& entry) const;
    bool AnyInstallProductInstalled();
    bool IsProductInstalled(const std::string& product_code) const;

    RunParts run_;
    InstallCursor& cursor_;
    bool is_nt_;
    bool engine_needed_;
    std::optional<bool> any_installed_;
};

}  // namespace installer
