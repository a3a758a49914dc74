#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "installer/package/toc_entry.h"

// The Round/Step cursor over the table of contents and the package queries that steer the rounds. Every move of the
// cursor is stored at once, so a run cut by a reboot goes on at the entry after the one it had handed out.
namespace installer {

// True when the entry runs in `round`; no entry runs in any other round than 0 to 3.
bool IsInRound(const TocEntry& entry, uint32_t round);

struct HandedOutEntry {
    uint32_t index;
    bool extracted;  // false: its extraction failed
};

class InstallCursor {
public:
    InstallCursor(uint32_t round, uint32_t step) : round_(round), step_(step) {}

    // The stored cursor; round and step 0 when no round is stored.
    static InstallCursor Load();

    uint32_t Round() const { return round_; }
    uint32_t Step() const { return step_; }

    // Moves to the start of `round`.
    void SetRound(uint32_t round);

    // True when the entry runs in the cursor's round.
    bool IsInCurrentRound(const TocEntry& entry) const { return IsInRound(entry, round_); }

    // The next entry of the current round for this platform, once `wait_for_entry` has seen its extraction end
    // (true: extracted). The step moves past it. Nothing when the round has no further entry.
    std::optional<HandedOutEntry> NextEntry(const std::vector<TocEntry>& entries, bool is_nt, bool engine_needed,
                                            const std::function<bool(uint32_t)>& wait_for_entry);

    // Moves back to the previous entry of the round, so that it runs again.
    void StepBack(const std::vector<TocEntry>& entries);

    // The entry just handed out was the last of the table.
    bool IsLastEntry(size_t entry_count) const { return step_ == entry_count; }

private:
    void Save() const;

    uint32_t round_;
    uint32_t step_;
};

// True when an Install-round entry of this platform deals with its own reboot and none forces one.
bool ScanRebootFlags(const std::vector<TocEntry>& entries, bool is_nt);

// True when the product of an Install-round package of the table (either family) is among `installed`.
bool AnyProductAmong(const std::vector<TocEntry>& entries, const std::vector<std::string>& installed);

// The product codes that the Windows Installer knows, empty when it is missing.
std::vector<std::string> InstalledProducts();

}  // namespace installer
