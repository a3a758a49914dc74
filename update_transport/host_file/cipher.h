#pragma once

#include <string>
#include <string_view>

namespace transport {

// The build setting HOST_CIPHER_KEY.
extern const unsigned char kCipherKey;

class CCipher {
public:
    virtual ~CCipher() = default;
    virtual std::string Encode(std::string_view text) const = 0;
    virtual std::string Decode(std::string_view coded) const = 0;
};

// XOR with one byte, then the letter code. Host files use the letter code alone.
class CCipherString : public CCipher {
public:
    explicit CCipherString(unsigned char key = kCipherKey) : key_(key) {}

    std::string Encode(std::string_view text) const override;
    std::string Decode(std::string_view coded) const override;

private:
    std::string ApplyKey(std::string bytes) const;

    unsigned char key_;
};

}  // namespace transport
