#include "update_transport/lanfetch/drive_space.h"

#include <algorithm>

#include "win32/handle.h"

namespace transport {
namespace {

char UpperCaseLetter(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool DriveExists(char letter) { return letter >= 'A' && letter <= 'Z' && (GetLogicalDrives() >> (letter - 'A') & 1); }

// The clusters that Windows' own drive must keep free.
unsigned WindowsReserve(uint64_t cluster_size) {
    constexpr uint64_t kMiddleSize = 16384;
    return cluster_size < kMiddleSize ? 4 : cluster_size == kMiddleSize ? 3 : 2;
}

}  // namespace

std::optional<uint64_t> FindFileSize(const std::string& path) {
    WIN32_FIND_DATAA found;
    if (!win32::Search(FindFirstFileA(path.c_str(), &found))) return std::nullopt;
    return uint64_t{found.nFileSizeHigh} << 32 | found.nFileSizeLow;
}

int Headroom(const DriveFigures& drive, uint64_t size, uint64_t replaced_size) {
    const uint64_t cluster = drive.cluster_size;
    if (cluster == 0) return SESC_FREE_SPACE_UNKNOWN;
    const auto clusters_for = [&](uint64_t bytes) { return bytes / cluster + (bytes % cluster != 0); };
    const uint64_t needed = clusters_for(size) + (drive.holds_windows ? WindowsReserve(cluster) : 0);
    const uint64_t available = drive.free_clusters + clusters_for(replaced_size);
    if (available < needed) return SESC_NOT_ENOUGH_SPACE;
    return static_cast<int>(std::min(available - needed, MAXLONG / cluster) * cluster);
}

CDriveSpace::CDriveSpace(const std::string& destination) {
    char folder[MAX_PATH] = {};
    if (destination.size() >= 2 && destination[1] == ':') {
        root_[0] = UpperCaseLetter(destination[0]);
        if (!DriveExists(root_[0])) error_ = SESC_NO_SUCH_DRIVE;
    } else {
        const DWORD length = GetCurrentDirectoryA(sizeof folder, folder);
        if (length == 0 || length >= sizeof folder) error_ = SESC_NO_CURRENT_FOLDER;
        root_[0] = UpperCaseLetter(folder[0]);
    }
    holds_windows_ = GetWindowsDirectoryA(folder, sizeof folder) && UpperCaseLetter(folder[0]) == root_[0];
}

int CDriveSpace::CheckFree(uint64_t size, const std::string& destination) const {
    if (error_) return error_;
    DWORD sectors_per_cluster, bytes_per_sector, free_clusters, total_clusters;
    if (!GetDiskFreeSpaceA(root_, &sectors_per_cluster, &bytes_per_sector, &free_clusters, &total_clusters)) {
        return SESC_FREE_SPACE_UNKNOWN;
    }
    const DriveFigures drive{uint64_t{sectors_per_cluster} * bytes_per_sector, free_clusters, holds_windows_};
    return Headroom(drive, size, FindFileSize(destination).value_or(0));
}

}  // namespace transport
