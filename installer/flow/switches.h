#pragma once

#include <optional>
#include <string>
#include <vector>

#include "installer/package/package_format.h"

// The command-line switches of the installer and what each does to the run's options.
namespace installer {

struct Switch {
    std::wstring name;
    std::wstring value;
};

enum class SwitchVerdict { Run, Help, Bad };

// Applies the switches in their order over the options that the package brought. Stops at the first help or bad
// switch. `log_path` takes the value of the last "l". After the walk, a log path turns a log mode of 0 into 1.
SwitchVerdict ApplySwitches(const std::vector<Switch>& switches, PackageOptions& options,
                            std::optional<std::wstring>& log_path);

}  // namespace installer
