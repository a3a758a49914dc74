#pragma once

// The Windows Installer properties by which the installer tells a package how it runs.
namespace package_contract {

// How the package runs; the values below.
inline constexpr char kTrellexProperty[] = "TRELLEX";
// The installer's own folder, ending with a backslash.
inline constexpr char kTrellexPathProperty[] = "TRELLEX_PATH";
// "1" in the Install round of a package whose Interaction round ran.
inline constexpr char kSecondInstallProperty[] = "SECONDINSTALL";
// The folder of the package being run, ending with a backslash, and its file name.
inline constexpr char kCurrentMsiPathProperty[] = "CURRENTMSIPATH";
inline constexpr char kCurrentMsiFileProperty[] = "CURRENTMSIFILE";
// The result table that the result-text action sets for the final dialog.
inline constexpr char kResultTextProperty[] = "RESULT_TEXT";

// Values of "TRELLEX".
inline constexpr int kTrellexInteractive = 1;  // an install with the Interaction round on
inline constexpr int kTrellexUnattended = 2;   // an install with the Interaction round off, or a repair
inline constexpr int kTrellexRollback = 3;     // the Rollback round removes the product
inline constexpr int kTrellexUninstall = -1;   // the package is run with /x

}  // namespace package_contract
