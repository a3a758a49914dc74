#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace installer {

// Tries this many names before the run gives up: a temporary folder where none can be made stops the run.
inline constexpr unsigned kFolderAttempts = 1000;

// The folder under which extraction folders are made: TEMP, else TMP, else the Windows folder's Temp. No trailing
// backslash.
std::string ExtractionBase();

// Creates a new extraction folder under `base` (and the folders above it when missing), trying the numbers from
// `first` on. Only a folder that this call created is taken, never one that was there already, since files planted
// in it would run with the user's rights. Nothing when no name could be created in `kFolderAttempts` tries.
std::optional<std::string> CreateExtractionFolder(const std::string& base, DWORD first);

// The folder of this run. A stored folder is kept only for a run that is to be resumed (a round is stored too) and
// only when it has the extraction folder's form (package_contract::HasExtractionFolderName), so that a damaged
// stored value cannot make the installer run from, or delete, some other folder; it is taken as it is and made again
// entry by entry. Otherwise a new one is created.
std::optional<std::string> ChooseExtractionFolder(const std::optional<std::string>& stored, bool round_stored,
                                                  const std::string& base, DWORD first);

// Removes the folder with everything in it, without following links. Does nothing to a folder whose name does not
// have the extraction folder's form.
void RemoveExtractionFolder(const std::string& folder);

// Removes the folder with everything in it, without following links; nothing happens to a path of 3 characters or
// fewer, such as a drive's root. Failures are ignored: what cannot be deleted stays, with the folders above it.
void RemoveFolderTree(const std::string& path);

}  // namespace installer
