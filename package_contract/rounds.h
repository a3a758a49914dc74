#pragma once

#include <cstdint>

// The install rounds of a solution package. The number is stored in the installer's state, written as the kind of
// each result record, and shown by the result text.
namespace package_contract {

enum class Round : uint32_t {
    Setup = 0,        // prerequisites, such as the Windows Installer engine
    Interaction = 1,  // the user-interface runs of the products
    Install = 2,      // the installs proper, or the removal under /x, or the repair under /f
    Rollback = 3,     // removal of what the Install round installed
    Finished = 4,     // nothing is left to run
};

}  // namespace package_contract
