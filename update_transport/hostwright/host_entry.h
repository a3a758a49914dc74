#pragma once

#include <string>
#include <string_view>

#include "update_transport/host_file/host_format.h"
#include "update_transport/hostwright/hostwright.h"

namespace transport {

enum class ClientWidth { Bits32, Bits16 };

// One entry of a host file that is being written.
class CHostEntry {
public:
    void SetName(std::string_view name) { name_ = name; }
    void SetLocation(std::string_view location) { location_ = location; }
    // Takes on the settings of that transport. False when there is none for such a client: the type is then FTP.
    bool SetType(std::string_view type, ClientWidth width);
    // Drops a leading "ftp://" or "http://".
    void SetAccess(std::string_view access);
    // Both refuse a text with a slash or a colon, which could not stand in a URL.
    bool SetLogin(std::string_view login);
    bool SetPassword(std::string_view password);
    void SetSubnet(DWORD address) { subnet_ = address; }
    void SetSubnetMask(DWORD mask) { subnet_mask_ = mask; }

    // The access path with the scheme of the entry's type.
    std::string GetAccess2() const;
    static std::string FormatAddress(DWORD address);

    // Appends the entry in clear form.
    void WriteSection(std::string& listing, size_t index) const;

private:
    std::string name_;
    std::string location_;
    std::string country_;
    std::string type_ = kHttpType;
    std::string hal_;
    std::string access_;
    std::string speed_;
    std::string capacity_;
    std::string login_;
    std::string password_;
    std::string data_;
    DWORD subnet_ = 0;
    DWORD subnet_mask_ = 0;
};

// None of these looks at the record's own type.
void FillFtpEntry(CHostEntry& entry, const HOSTFILEENTRY& record);
void FillHttpEntry(CHostEntry& entry, const HOSTFILEENTRY& record);
void FillLanEntry(CHostEntry& entry, const HOSTFILEENTRY& record);

}  // namespace transport
