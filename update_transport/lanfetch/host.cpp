#include "update_transport/lanfetch/host.h"

#include <cstdlib>

#include "update_transport/host_file/host_format.h"
#include "update_transport/lanfetch/munged_ini.h"
#include "win32/path.h"
#include "win32/product_keys.h"
#include "win32/registry.h"
#include "win32/text.h"

namespace transport {
namespace {

std::string ReadSharedUsageFolder() {
    constexpr size_t kLargestValue = 512;
    const auto key = win32::Key::Open(HKEY_LOCAL_MACHINE, win32::kSharedUsageKey);
    if (!key) return {};
    for (const char* name : {"Tidewell1", "Tidewell"}) {
        const auto value = key->Read(name);
        if (value && value->bytes.size() <= kLargestValue) return value->bytes.substr(0, value->bytes.find('\0'));
    }
    return {};
}

bool HasScheme(std::string_view url) {
    return win32::StartsWithIgnoreCase(url, kFtpScheme) || win32::StartsWithIgnoreCase(url, kHttpScheme);
}

}  // namespace

CHost::CHost(const std::string& host_file, std::string section_name) : section(std::move(section_name)) {
    const CMungedIni file(host_file);
    type = file.ReadString(section, kTypeKey);
    access = file.ReadString(section, kAccessKey);
    if (win32::EqualsIgnoreCase(type, kFtpType) || win32::EqualsIgnoreCase(type, kHttpType)) {
        if (std::string url = file.ReadString(section, kAccess2Key); !url.empty()) access = std::move(url);
        if (!HasScheme(access)) access.insert(0, kFtpScheme);
    }
    login = file.ReadString(section, kLoginKey);
    password = file.ReadString(section, kPasswordKey);
    country = std::strtol(file.ReadString(section, kCountryKey).c_str(), nullptr, 10);
}

std::string GetDefaultHostFilePath() {
    const std::string folder = ReadSharedUsageFolder();
    return win32::AppendPathPart(folder.empty() ? "\\" : folder, "TIDEWELL.HST");
}

}  // namespace transport
