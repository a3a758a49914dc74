#pragma once

#include <string>

#include "update_transport/host_file/cipher.h"

namespace transport {

// Reads a profile file. A missing file, section or key gives an empty text.
class CIniObject {
public:
    explicit CIniObject(std::string path) : path_(std::move(path)) {}

    // At most 511 characters.
    virtual std::string ReadString(const std::string& section, const std::string& key) const;

private:
    std::string path_;
};

// Reads a coded profile file by its clear names.
class CMungedIni final : public CIniObject {
public:
    using CIniObject::CIniObject;

    // At most 319 bytes, less one double quote at each end.
    std::string ReadString(const std::string& section, const std::string& key) const override;

private:
    CCipherString cipher_;
};

}  // namespace transport
