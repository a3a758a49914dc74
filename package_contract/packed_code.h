#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace package_contract {

// The form in which the Windows Installer names a product under `Installer\Products`: the 16 bytes of the product
// code in the GUID's memory order, each byte with its two hexadecimal digits exchanged, 32 upper-case digits. One
// leading "{" is skipped and the text ends at the first "}". Nothing when the text is not a GUID.
std::optional<std::string> PackProductCode(std::string_view product_code);

}  // namespace package_contract
