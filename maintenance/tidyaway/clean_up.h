// What cannot be deleted stays where it is, and nothing is reported.
#pragma once

#include <string>

namespace maintenance {

inline constexpr int kNoSuchKey = -1;

// Each works through its list and deletes the list. They answer the number of its entries, or kNoSuchKey.
int DeleteListedFiles();
int DeleteListedDirectories();

// Deletes the parent of the lists, and the maker's key when that has no other subkey. Answers 0 or kNoSuchKey.
int DeleteCleanupKeys();

// Removes the folder and those above it, as far as they are empty. Never a drive's root or a link.
void RemoveDirectoryChain(std::string path);

}  // namespace maintenance
