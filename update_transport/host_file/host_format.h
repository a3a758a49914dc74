// The clear names that both the writer and the reader of a host file use.
#pragma once

#include <string_view>

namespace transport {

inline constexpr char kTypeKey[] = "Type";
inline constexpr char kAccessKey[] = "Access";
inline constexpr char kAccess2Key[] = "Access2";
inline constexpr char kLoginKey[] = "Login";
inline constexpr char kPasswordKey[] = "Password";
inline constexpr char kCountryKey[] = "Country";

inline constexpr char kFtpType[] = "FTP";
inline constexpr char kHttpType[] = "HTTP";
inline constexpr char kLanType[] = "LAN";
inline constexpr char kModemType[] = "MODEM";

inline constexpr std::string_view kFtpScheme = "ftp://";
inline constexpr std::string_view kHttpScheme = "http://";

}  // namespace transport
