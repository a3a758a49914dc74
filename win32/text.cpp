#include "win32/text.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>

namespace win32 {
namespace {

size_t FindFrom(std::string_view text, std::string_view characters, size_t start) {
    for (size_t i = start; i < text.size(); ++i) {
        const auto byte = static_cast<BYTE>(text[i]);
        if (byte >= 0x80 && IsDBCSLeadByte(byte)) {
            ++i;
        } else if (characters.find(text[i]) != std::string_view::npos) {
            return i;
        }
    }
    return std::string_view::npos;
}

}  // namespace

std::string ToAnsi(std::wstring_view text) {
    const auto convert = [&](char* out, int size) {
        return WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out, size, nullptr, nullptr);
    };
    if (text.empty()) return {};
    std::string result(convert(nullptr, 0), '\0');
    convert(result.data(), static_cast<int>(result.size()));
    return result;
}

std::wstring ToWide(std::string_view text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    std::wstring result(size, L'\0');
    result.resize(MultiByteToWideChar(CP_ACP, 0, text.data(), size, result.data(), size));
    return result;
}

std::string ToUpper(std::string_view text) {
    std::string result(text);
    // ASCII letters map the same in every language; Windows 9x in Turkish would give "i" a dotted capital.
    for (size_t i = 0; i < result.size(); ++i) {
        const auto byte = static_cast<BYTE>(result[i]);
        if (byte < 0x80) {
            if (byte >= 'a' && byte <= 'z') result[i] = static_cast<char>(byte - 'a' + 'A');
        } else if (IsDBCSLeadByte(byte) && i + 1 < result.size()) {
            CharUpperBuffA(&result[i++], 2);
        } else {
            CharUpperBuffA(&result[i], 1);
        }
    }
    return result;
}

bool EqualsIgnoreCase(std::string_view left, std::string_view right) {
    return left.size() == right.size() && ToUpper(left) == ToUpper(right);
}

bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
    return EqualsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

size_t FindFirst(std::string_view text, std::string_view characters) { return FindFrom(text, characters, 0); }

size_t FindLast(std::string_view text, std::string_view characters) {
    size_t last = std::string_view::npos;
    for (size_t at = FindFirst(text, characters); at != std::string_view::npos;
         at = FindFrom(text, characters, at + 1)) {
        last = at;
    }
    return last;
}

bool HoldsLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

bool HoldsLineBreak(std::wstring_view text) { return text.find_first_of(L"\r\n") != std::wstring_view::npos; }

std::string Format(const char* format, ...) {
    // Windows 98's C library cannot tell the length beforehand; it only says that the text did not fit.
    constexpr size_t kLargestText = 16 << 20;
    for (size_t size = 256; size <= kLargestText; size *= 4) {
        std::string text(size, '\0');
        va_list arguments;
        va_start(arguments, format);
        const int length = _vsnprintf(text.data(), text.size(), format, arguments);
        va_end(arguments);
        if (length < 0) continue;
        text.resize(length);
        return text;
    }
    return {};
}

}  // namespace win32
