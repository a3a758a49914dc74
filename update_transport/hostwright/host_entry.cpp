#include "update_transport/hostwright/host_entry.h"

#include "update_transport/hostwright/profile_text.h"
#include "win32/text.h"

namespace transport {
namespace {

struct TransportPreset {
    const char* type;
    ClientWidth width;
    const char* hal;
    const char* speed;
    const char* capacity;
    const char* data;
    const char* country;  // Null keeps the entry's own.
};

constexpr TransportPreset kPresets[] = {
    {kFtpType, ClientWidth::Bits32, "WEBFETCH.DLL", "500000", "1024", "", "1"},
    {kFtpType, ClientWidth::Bits16, "WEBFET16.DLL", "500000", "1024", "", "1"},
    {kHttpType, ClientWidth::Bits32, "WEBFETCH.DLL", "500000", "1024", "", "1"},
    {kLanType, ClientWidth::Bits32, "LANFETCH.DLL", "500000", "1024", "", "1"},
    {kModemType, ClientWidth::Bits32, "DIALFTCH.DLL", "56600", "1", "DIALPLAN.SCP", nullptr},
    {kModemType, ClientWidth::Bits16, "DIALFT16.DLL", "56600", "1", "TIDEWELL.SCP", nullptr},
};

bool SetCredential(std::string& field, std::string_view text) {
    if (win32::FindFirst(text, "/:") != std::string_view::npos) return false;
    field = text;
    return true;
}

std::string Quoted(const std::string& text) { return '"' + text + '"'; }

void FillEntry(CHostEntry& entry, const char* type, const HOSTFILEENTRY& record) {
    entry.SetType(type, ClientWidth::Bits32);
    if (record.name) entry.SetName(record.name);
    if (record.location) entry.SetLocation(record.location);
    if (record.access) entry.SetAccess(record.access);
    if (record.login) entry.SetLogin(record.login);
    if (record.password) entry.SetPassword(record.password);
}

void FillInternetEntry(CHostEntry& entry, const char* type, const HOSTFILEENTRY& record) {
    FillEntry(entry, type, record);
    entry.SetSubnet(record.subnet);
    entry.SetSubnetMask(record.subnet_mask);
}

}  // namespace

bool CHostEntry::SetType(std::string_view type, ClientWidth width) {
    const std::string name = win32::ToUpper(type);
    for (const TransportPreset& preset : kPresets) {
        if (name != preset.type || width != preset.width) continue;
        type_ = name;
        hal_ = preset.hal;
        speed_ = preset.speed;
        capacity_ = preset.capacity;
        data_ = preset.data;
        if (preset.country) country_ = preset.country;
        return true;
    }
    if (name == kHttpType || name == kLanType) SetType(kFtpType, width);
    type_ = kFtpType;
    return false;
}

void CHostEntry::SetAccess(std::string_view access) {
    if (win32::StartsWithIgnoreCase(access, kFtpScheme)) {
        access.remove_prefix(kFtpScheme.size());
    } else if (win32::StartsWithIgnoreCase(access, kHttpScheme)) {
        access.remove_prefix(kHttpScheme.size());
    }
    access_ = access;
}

bool CHostEntry::SetLogin(std::string_view login) { return SetCredential(login_, login); }

bool CHostEntry::SetPassword(std::string_view password) { return SetCredential(password_, password); }

std::string CHostEntry::GetAccess2() const {
    return std::string(type_ == kFtpType ? kFtpScheme : type_ == kHttpType ? kHttpScheme : "") + access_;
}

std::string CHostEntry::FormatAddress(DWORD address) {
    const auto octet = [&](int shift) { return static_cast<int>(address >> shift & 0xFF); };
    return win32::Format("%d.%d.%d.%d", octet(24), octet(16), octet(8), octet(0));
}

void CHostEntry::WriteSection(std::string& listing, size_t index) const {
    AppendSection(listing, win32::Format("Host%d", static_cast<int>(index)),
                  {{"Name", Quoted(name_)},
                   {"Location", Quoted(location_)},
                   {"SubLocation", Quoted("")},
                   {kCountryKey, country_},
                   {kTypeKey, type_},
                   {"HAL", hal_},
                   {kAccessKey, Quoted(access_)},
                   {kAccess2Key, Quoted(GetAccess2())},
                   {"Capacity", capacity_},
                   {"Speed", speed_},
                   {"Date", ""},
                   {kLoginKey, login_},
                   {kPasswordKey, password_},
                   {"Status", ""},
                   {"Product", ""},
                   {"Data", data_},
                   {"Subnet", FormatAddress(subnet_)},
                   {"SubnetMask", FormatAddress(subnet_mask_)},
                   {"Veltrano", "NO"}});
}

void FillFtpEntry(CHostEntry& entry, const HOSTFILEENTRY& record) { FillInternetEntry(entry, kFtpType, record); }

void FillHttpEntry(CHostEntry& entry, const HOSTFILEENTRY& record) { FillInternetEntry(entry, kHttpType, record); }

void FillLanEntry(CHostEntry& entry, const HOSTFILEENTRY& record) { FillEntry(entry, kLanType, record); }

}  // namespace transport
