// The reversible 5-bit code of the host file's names and values. It hides them from a glance; it is not encryption.
#pragma once

#include <string>
#include <string_view>

namespace transport {

// ceil(8n / 5) characters for n bytes, none of which means anything in profile syntax.
std::string MungeString(std::string_view text);

// floor(5n / 8) bytes for n characters. A character outside the alphabet counts as five zero bits.
std::string UnmungeString(std::string_view coded);

}  // namespace transport
