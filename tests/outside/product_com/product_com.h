// ProductCom.dll stands in for the product's in-process COM servers. Its settings:
//   PROXY_STATUS     what the information interface answers
//   PROXY_WITHHOLDS  an object that is not to be had: "information", "proxy log" or "fallback log"
#pragma once

namespace outside {

inline constexpr char kScanDialogsClass[] = "{4DEF8DD1-C4D1-11D1-82DA-00A0C9749EEF}";
inline constexpr char kClientProxyClass[] = "{E381F1C0-910E-11D1-AB1E-00A0C90F8F6F}";
inline constexpr char kFallbackClass[] = "{E381F1D0-910E-11D1-AB1E-00A0C90F8F6F}";

}  // namespace outside
