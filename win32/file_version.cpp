#include "win32/file_version.h"

#include <cstring>
#include <vector>

namespace win32 {
namespace {

// A version record's length is a 16-bit field, and the size asked for it, with room for converted texts, stays
// within a few times that. A larger size comes from a damaged file and is not allocated.
constexpr DWORD kMaxVersionInfoSize = 4 * 0x10000;

}  // namespace

std::optional<VS_FIXEDFILEINFO> ReadFixedVersion(const std::string& path) {
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
    if (size == 0 || size > kMaxVersionInfoSize) return std::nullopt;
    std::vector<char> block(size);
    if (!GetFileVersionInfoA(path.c_str(), 0, size, block.data())) return std::nullopt;
    void* root = nullptr;
    UINT length = 0;
    char root_name[] = "\\";
    if (!VerQueryValueA(block.data(), root_name, &root, &length) || !root || length < sizeof(VS_FIXEDFILEINFO)) {
        return std::nullopt;
    }
    VS_FIXEDFILEINFO fixed;
    std::memcpy(&fixed, root, sizeof fixed);
    return fixed;
}

}  // namespace win32
