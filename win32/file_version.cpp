#include "win32/file_version.h"

#include <cstring>
#include <string_view>

#include "win32/file.h"
#include "win32/program_image.h"

namespace win32 {
namespace {

// A version record's length is a 16-bit field, and the size Windows asks for it, with room for converted texts,
// stays within a few times that. A larger size comes from a damaged file and is not allocated.
constexpr DWORD kMaxRecordLength = 0xFFFF;
constexpr DWORD kMaxVersionInfoSize = 4 * 0x10000;
constexpr WORD kVersionType = 16;  // RT_VERSION

// The version block of a file that is no program image of the kinds read here, as Windows reads it.
std::optional<std::string> ReadBlockThroughWindows(const std::string& path) {
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
    if (size == 0 || size > kMaxVersionInfoSize) return std::nullopt;
    std::string block(size, '\0');
    if (!GetFileVersionInfoA(path.c_str(), 0, size, block.data())) return std::nullopt;
    return block;
}

// A program image's version resource is found here, with every offset checked, and not by Windows, which trusts
// the offsets of a damaged image and then fails inside its own code.
std::optional<std::string> ReadVersionBlock(const std::string& path) {
    {
        const auto file = File::OpenForReading(path);
        if (!file) return std::nullopt;
        if (const auto image = ProgramImage::Open(*file)) {
            return image->ReadResource(kVersionType, VS_VERSION_INFO, kMaxRecordLength);
        }
    }
    return ReadBlockThroughWindows(path);
}

// The fixed part is the value of the block's root node, at the first 32-bit boundary after the node's key. Where
// the 32-bit layout has its type field, the 16-bit layout has the first character of a narrow key, which is
// printable.
std::optional<VS_FIXEDFILEINFO> FixedPart(std::string_view block) {
    constexpr size_t kKeyAt = 3 * sizeof(WORD);
    constexpr size_t kNarrowKeyAt = 2 * sizeof(WORD);
    WORD length = 0;
    WORD value_length = 0;
    if (block.size() < kKeyAt) return std::nullopt;
    std::memcpy(&length, block.data(), sizeof length);
    std::memcpy(&value_length, block.data() + sizeof length, sizeof value_length);
    if (length > block.size() || length < kKeyAt) return std::nullopt;
    const std::string_view node = block.substr(0, length);
    size_t key_end = 0;
    if (static_cast<unsigned char>(node[kNarrowKeyAt]) >= ' ') {
        const size_t end = node.find('\0', kNarrowKeyAt);
        if (end == std::string_view::npos) return std::nullopt;
        key_end = end + 1;
    } else {
        size_t at = kKeyAt;
        while (at + sizeof(WCHAR) <= node.size() && (node[at] != '\0' || node[at + 1] != '\0')) at += sizeof(WCHAR);
        if (at + sizeof(WCHAR) > node.size()) return std::nullopt;
        key_end = at + sizeof(WCHAR);
    }
    const size_t value_at = (key_end + 3) & ~size_t{3};
    if (value_length < sizeof(VS_FIXEDFILEINFO) || value_at + value_length > node.size()) return std::nullopt;
    VS_FIXEDFILEINFO fixed;
    std::memcpy(&fixed, node.data() + value_at, sizeof fixed);
    return fixed;
}

}  // namespace

std::optional<VS_FIXEDFILEINFO> ReadFixedVersion(const std::string& path) {
    const auto block = ReadVersionBlock(path);
    return block ? FixedPart(*block) : std::nullopt;
}

}  // namespace win32
