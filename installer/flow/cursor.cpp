#include "installer/flow/cursor.h"

#include "installer/launcher/windows_installer.h"
#include "installer/state/state_store.h"
#include "package_contract/rounds.h"
#include "win32/text.h"

namespace installer {
namespace {

constexpr uint32_t kRoundBits[] = {entry_flags::InSetupRound, entry_flags::InInteractionRound,
                                   entry_flags::InInstallRound, entry_flags::InRollbackRound};

}  // namespace

bool IsInRound(const TocEntry& entry, uint32_t round) {
    return round < std::size(kRoundBits) && entry.Has(kRoundBits[round]);
}

InstallCursor InstallCursor::Load() {
    const auto round = ReadStateDword(kRoundValue);
    if (!round) return {0, 0};
    return {*round, ReadStateDword(kStepValue).value_or(0)};
}

void InstallCursor::Save() const {
    WriteStateDword(kRoundValue, round_);
    WriteStateDword(kStepValue, step_);
}

void InstallCursor::SetRound(uint32_t round) {
    round_ = round;
    step_ = 0;
    Save();
}

std::optional<HandedOutEntry> InstallCursor::NextEntry(const std::vector<TocEntry>& entries, bool is_nt,
                                                       bool engine_needed,
                                                       const std::function<bool(uint32_t)>& wait_for_entry) {
    while (step_ < entries.size() &&
           !(IsSelected(entries[step_], is_nt, engine_needed) && IsInCurrentRound(entries[step_]))) {
        ++step_;
    }
    std::optional<HandedOutEntry> handed_out;
    if (step_ < entries.size()) {
        handed_out = HandedOutEntry{step_, wait_for_entry(step_)};
        ++step_;
    }
    Save();
    return handed_out;
}

void InstallCursor::StepBack(const std::vector<TocEntry>& entries) {
    while (step_ > 0) {
        --step_;
        if (step_ < entries.size() && IsInCurrentRound(entries[step_])) break;
    }
    Save();
}

bool ScanRebootFlags(const std::vector<TocEntry>& entries, bool is_nt) {
    const uint32_t own = is_nt ? entry_flags::OwnRebootNT : entry_flags::OwnReboot9x;
    const uint32_t after = is_nt ? entry_flags::RebootAfterNT : entry_flags::RebootAfter9x;
    bool result = false;
    for (const TocEntry& entry : entries) {
        if (!entry.Has(entry_flags::InInstallRound) || !IsForPlatform(entry, is_nt)) continue;
        if (entry.Has(after)) return false;
        if (entry.Has(own)) result = true;
    }
    return result;
}

bool AnyProductAmong(const std::vector<TocEntry>& entries, const std::vector<std::string>& installed) {
    for (const TocEntry& entry : entries) {
        if (!entry.Has(entry_flags::InInstallRound) || !entry.Has(entry_flags::MsiPackage) || !entry.HasProductCode()) {
            continue;
        }
        for (const std::string& product : installed) {
            if (win32::EqualsIgnoreCase(product, entry.ProductCodeA())) return true;
        }
    }
    return false;
}

std::vector<std::string> InstalledProducts() {
    std::vector<std::string> products;
    const WindowsInstaller* const engine = BindWindowsInstaller();
    if (!engine) return products;
    char code[39];
    for (DWORD index = 0; engine->EnumProducts(index, code) == ERROR_SUCCESS; ++index) products.emplace_back(code);
    return products;
}

}  // namespace installer
