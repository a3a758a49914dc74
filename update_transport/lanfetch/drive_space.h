#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

#include "update_transport/lanfetch/lanfetch.h"

// Nothing here allocates, so the worker may call it where it can be forced to end.
namespace transport {

// Nothing when the folder lists no such file.
std::optional<uint64_t> FindFileSize(const std::string& path);

struct DriveFigures {
    uint64_t cluster_size;
    uint64_t free_clusters;
    bool holds_windows;
};

// The bytes that stay free when a file of `size` bytes replaces one of `replaced_size`, at most 2147483647; or a
// negative SescResult.
int Headroom(const DriveFigures& drive, uint64_t size, uint64_t replaced_size);

// The drive of a destination file: the one that its path names, or else the current folder's.
class CDriveSpace {
public:
    explicit CDriveSpace(const std::string& destination);

    // The Headroom, or a negative SescResult.
    int CheckFree(uint64_t size, const std::string& destination) const;

private:
    char root_[4] = "C:\\";
    bool holds_windows_ = false;
    SescResult error_ = SESC_OK;
};

}  // namespace transport
