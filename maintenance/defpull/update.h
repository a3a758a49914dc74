#pragma once

#include <string_view>

namespace maintenance {

// Runs the update client with the options of the command line, tells the product of new definitions and logs the
// result.
void RunUpdate(std::string_view command_line);

}  // namespace maintenance
