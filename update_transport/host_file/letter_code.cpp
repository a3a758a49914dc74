#include "update_transport/host_file/letter_code.h"

#include <algorithm>

namespace transport {
namespace {

// Stored host files and the update client rely on this table: see docs/formats/host-file.md.
constexpr std::string_view kAlphabet = "QH7ZC[MV2RKE]W9BXN4TGAYJ6PDULFSO";
constexpr char kOpeningSubstitute = '0';
constexpr char kClosingSubstitute = '1';
constexpr int kGroupBits = 5;
static_assert(kAlphabet.size() == 1 << kGroupBits);

// Reads bits from the most significant on. Beyond the end they are zero.
class CBitReader {
public:
    explicit CBitReader(std::string_view bytes) : bytes_(bytes) {}

    bool HasData() const { return position_ / 8 < bytes_.size(); }

    unsigned Read(int count) {
        unsigned value = 0;
        for (; count > 0; --count, ++position_) {
            const unsigned char byte = HasData() ? bytes_[position_ / 8] : 0;
            value = value << 1 | (byte >> (7 - position_ % 8) & 1);
        }
        return value;
    }

private:
    std::string_view bytes_;
    size_t position_ = 0;
};

class CBitWriter {
public:
    void Write(unsigned value, int count) {
        while (count-- > 0) {
            partial_ = partial_ << 1 | (value >> count & 1);
            if (++position_ % 8 == 0) bytes_ += static_cast<char>(partial_);
        }
    }

    const std::string& WholeBytes() const { return bytes_; }

private:
    std::string bytes_;
    unsigned partial_ = 0;
    size_t position_ = 0;
};

}  // namespace

std::string MungeString(std::string_view text) {
    std::string coded;
    for (CBitReader bits(text); bits.HasData();) coded += kAlphabet[bits.Read(kGroupBits)];
    std::replace(coded.begin(), coded.end(), '[', kOpeningSubstitute);
    std::replace(coded.begin(), coded.end(), ']', kClosingSubstitute);
    return coded;
}

std::string UnmungeString(std::string_view coded) {
    CBitWriter bits;
    for (const char c : coded) {
        const size_t value = kAlphabet.find(c == kOpeningSubstitute ? '[' : c == kClosingSubstitute ? ']' : c);
        bits.Write(value == std::string_view::npos ? 0 : value, kGroupBits);
    }
    return bits.WholeBytes();
}

}  // namespace transport
