#include "update_transport/host_file/cipher.h"

#include "update_transport/host_file/letter_code.h"

namespace transport {

const unsigned char kCipherKey{HOST_CIPHER_KEY};

std::string CCipherString::Encode(std::string_view text) const { return MungeString(ApplyKey(std::string(text))); }

std::string CCipherString::Decode(std::string_view coded) const { return ApplyKey(UnmungeString(coded)); }

std::string CCipherString::ApplyKey(std::string bytes) const {
    for (char& byte : bytes) byte = static_cast<char>(byte ^ key_);
    return bytes;
}

}  // namespace transport
