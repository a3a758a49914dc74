#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

#include "win32/file.h"

namespace win32 {

// A program or library read from its file without trusting any of its numbers: every read lies wholly within the
// file, a 32- or 64-bit image's addresses within the raw data of one section, and a 16-bit one's resource table
// within its first 64 KB.
class ProgramImage {
public:
    // Nothing when the file does not say that it is one: an MZ header whose new header starts "PE\0\0" (32 or 64
    // bits) or "NE" (16 bits). The file must outlive the image.
    static std::optional<ProgramImage> Open(const File& file);

    // The first `limit` bytes of a resource, found as Windows finds it: by numeric type and name, and in a 32- or
    // 64-bit image in the language that Windows prefers when there are several, else the first. Nothing when the
    // image has no such resource or any step of the way leads outside its place.
    std::optional<std::string> ReadResource(WORD type, WORD name, DWORD limit) const;

private:
    enum class Bits { k16, k32Or64 };

    ProgramImage(const File& file, uint64_t size, DWORD new_header, Bits bits)
        : file_(&file), size_(size), new_header_(new_header), bits_(bits) {}

    const File* file_;
    uint64_t size_;
    DWORD new_header_;
    Bits bits_;
};

}  // namespace win32
