#pragma once

#include <string>
#include <string_view>

// The contract's names for callers that work in UTF-16, as the custom actions do.
namespace package_contract {

// A name of the contract, which is plain ASCII, as UTF-16.
inline std::wstring WideName(std::string_view name) { return std::wstring(name.begin(), name.end()); }

}  // namespace package_contract
