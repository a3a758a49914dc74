#pragma once

#include <string>

#include "installer/package/package_format.h"

namespace installer {

// Creates the option file in the extraction folder and writes the package's four texts into its shared section.
// An existing file is left as it is, so a resumed run keeps what the packages wrote. True when it was created.
bool SeedOptionFile(const std::string& folder, const PackageOptions& options);

}  // namespace installer
