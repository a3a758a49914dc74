#include "installer/flow/switches.h"

#include "win32/text.h"

namespace installer {
namespace {

bool Is(const Switch& given, const char* name) { return win32::EqualsIgnoreCase(win32::ToAnsi(given.name), name); }

}  // namespace

SwitchVerdict ApplySwitches(const std::vector<Switch>& switches, PackageOptions& options,
                            std::optional<std::wstring>& log_path) {
    for (const Switch& given : switches) {
        if (Is(given, "qf")) {
            options.UiLevel = kUiFull;
        } else if (Is(given, "qb")) {
            options.UiLevel = kUiBasic;
        } else if (Is(given, "qn")) {
            options.UiLevel = kUiNone;
        } else if (Is(given, "v")) {
            const wchar_t mode = given.value.empty() ? L'\0' : given.value[0];
            if (mode < L'0' || mode > L'2') return SwitchVerdict::Bad;
            options.LogMode = mode - L'0';
        } else if (Is(given, "l")) {
            log_path = given.value;
        } else if (Is(given, "f")) {
            options.Repair = 1;
        } else if (Is(given, "x")) {
            options.Uninstall = 1;
        } else if (Is(given, "z")) {
            options.Resumed = 1;
        } else if (Is(given, "nosp")) {
            options.InteractionRound = 0;
        } else if (Is(given, "help") || Is(given, "h") || Is(given, "?")) {
            return SwitchVerdict::Help;
        } else {
            return SwitchVerdict::Bad;
        }
    }
    if (log_path && options.LogMode == kLogNone) options.LogMode = kLogMinimal;
    return SwitchVerdict::Run;
}

}  // namespace installer
