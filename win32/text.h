#pragma once

#include <string>
#include <string_view>

// Narrow text is in the ANSI code page, where a character may take two bytes.
namespace win32 {

std::string ToAnsi(std::wstring_view text);
std::wstring ToWide(std::string_view text);

std::string ToUpper(std::string_view text);
bool EqualsIgnoreCase(std::string_view left, std::string_view right);
bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix);

// Where a single-byte character stands, or npos. Unlike a byte search these never match the second half of a
// two-byte character, which can have the value of a backslash.
size_t FindFirst(std::string_view text, std::string_view characters);
size_t FindLast(std::string_view text, std::string_view characters);

// True when the text holds a CR or an LF. A profile file keeps a value on its key's line, so a break would end the
// line there and let what follows become keys and sections of the value's choosing. Every byte is looked at: no
// code page uses these two as the second byte of a character, so only a broken text can hold one there.
bool HoldsLineBreak(std::string_view text);
bool HoldsLineBreak(std::wstring_view text);

// The text of a fixed field: up to its first NUL, and never beyond its end.
template <typename Char, size_t Size>
std::basic_string<Char> FieldText(const Char (&field)[Size]) {
    const std::basic_string_view<Char> all(field, Size);
    return std::basic_string<Char>(all.substr(0, all.find(Char{})));
}

// printf into a string of any length. `format` is always our own text.
std::string Format(const char* format, ...) __attribute__((format(ms_printf, 1, 2)));

}  // namespace win32
