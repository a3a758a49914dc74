#include "update_transport/lanfetch/munged_ini.h"

#include <windows.h>

#include "update_transport/host_file/letter_code.h"
#include "win32/text.h"

namespace transport {

std::string CIniObject::ReadString(const std::string& section, const std::string& key) const {
    char value[512] = {};
    GetPrivateProfileStringA(section.c_str(), key.c_str(), "", value, sizeof value, path_.c_str());
    return win32::FieldText(value);
}

std::string CMungedIni::ReadString(const std::string& section, const std::string& key) const {
    constexpr size_t kLongestName = 639;
    if (section.size() > kLongestName || key.size() > kLongestName) return {};
    std::string value = UnmungeString(CIniObject::ReadString(MungeString(section), MungeString(key)));
    value = value.substr(0, value.find('\0'));
    if (value.starts_with('"')) value.erase(0, 1);
    if (!value.empty() && win32::FindLast(value, "\"") == value.size() - 1) value.pop_back();
    return value;
}

}  // namespace transport
