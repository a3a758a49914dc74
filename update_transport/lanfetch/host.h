#pragma once

#include <string>

namespace transport {

// One entry of a host file. What the file lacks is empty or 0.
struct CHost {
    CHost(const std::string& host_file, std::string section_name);

    // No entry is refused here: one without a usable access path fails when its source is reached for.
    bool IsValid() const { return true; }

    std::string access;  // The folder, or for FTP and HTTP the URL, to copy from.
    std::string login;
    std::string password;
    std::string type;
    std::string section;
    int country = 0;
};

// TIDEWELL.HST in the update service's shared folder, or without one in the root of the current drive.
std::string GetDefaultHostFilePath();

}  // namespace transport
