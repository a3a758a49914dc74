#include "package_contract/packed_code.h"

#include <windows.h>

#include <rpc.h>

#include "win32/text.h"

namespace package_contract {

std::optional<std::string> PackProductCode(std::string_view product_code) {
    if (product_code.starts_with('{')) product_code.remove_prefix(1);
    std::string text(product_code.substr(0, product_code.find('}')));
    UUID uuid{};
    if (UuidFromStringA(reinterpret_cast<unsigned char*>(text.data()), &uuid) != RPC_S_OK) return std::nullopt;
    unsigned char bytes[sizeof uuid];
    memcpy(bytes, &uuid, sizeof bytes);
    std::string packed;
    for (const unsigned char byte : bytes) {
        packed += win32::Format("%2.2X", static_cast<unsigned>(((byte & 0x0F) << 4) | (byte >> 4)));
    }
    return packed;
}

}  // namespace package_contract
