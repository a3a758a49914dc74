// What every test file includes. Assert on the test's own thread only.
#pragma once

#include <windows.h>

#include <doctest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "win32/text.h"

// Lets a failed check show these values.
namespace doctest {

template <>
struct StringMaker<std::wstring> {
    static String convert(const std::wstring& text) { return win32::ToAnsi(text).c_str(); }
};

template <typename T>
struct StringMaker<std::optional<T>> {
    static String convert(const std::optional<T>& value) { return value ? toString(*value) : "nothing"; }
};

template <typename T>
struct StringMaker<std::vector<T>> {
    static String convert(const std::vector<T>& values) {
        String text = "[";
        for (const T& value : values) text += (text.size() > 1 ? String(", ") : String()) + toString(value);
        return text + "]";
    }
};

}  // namespace doctest

namespace test {

using Names = std::vector<std::string>;

// How long a test waits for something that should happen. Generous, since the machine may be busy.
inline constexpr DWORD kPatience = 90'000;

// Polls until `condition` holds. False when it never did.
template <typename Condition>
[[nodiscard]] bool WaitUntil(Condition condition, DWORD milliseconds = kPatience) {
    for (const DWORD start = GetTickCount(); !condition(); Sleep(10)) {
        if (GetTickCount() - start > milliseconds) return false;
    }
    return true;
}

}  // namespace test
