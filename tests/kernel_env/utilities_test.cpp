#include "kernel_env/runtime/utilities.h"

#include <algorithm>
#include <cstring>

#include "tests/kernel_env/layer_fixture.h"

using namespace kenvlay;

TEST_CASE("texts convert between the 8-bit code pages and UTF-16") {
    test::Layer layer;
    char narrow[16];
    std::memset(narrow, 'x', sizeof narrow);
    CHECK(AnsiToOem("abc", narrow) == 1);
    CHECK(std::string(narrow, 4) == std::string("abc\0", 4));
    CHECK(OemToAnsi("", narrow) == 1);
    CHECK(narrow[0] == 0);
    wchar_t wide[16];
    CHECK(OemToUnicode("abc", wide) == 1);
    CHECK(std::wstring(wide) == L"abc");
    CHECK(UnicodeToOem(L"xyz", narrow) == 1);
    CHECK(std::string(narrow) == "xyz");
    CHECK(OemToUnicodeCounted("abcdef", wide, 4) == 0);
    CHECK(wide[0] == 0);
    CHECK(OemToUnicodeCounted("abc", wide, 4) == 1);
    CHECK(std::wstring(wide, 3) == L"abc");

    // A text longer than a counted string holds is refused rather than cut at a wrapped length.
    const std::string long_text(70'000, 'a');
    std::vector<char> destination(70'000, 'x');
    CHECK(AnsiToOem(long_text.c_str(), destination.data()) == 0);
    CHECK(destination[0] == 0);
    std::string longest(300, 'q');
    CHECK(AnsiToOem(longest.c_str(), destination.data()) == 1);
    CHECK(std::string(destination.data()) == longest);
}

TEST_CASE("counted conversions need room for what they write") {
    test::Layer layer;
    wchar_t wide[8] = {};
    CHECK(MultiByteToUnicode(0, 0, "abc", -1, wide, 4) == 4);
    CHECK(std::wstring(wide) == L"abc");
    CHECK(MultiByteToUnicode(0, 0, "abc", -1, wide, 3) == 0);
    CHECK(MultiByteToUnicode(1, 0, "abcd", 2, wide, 3) == 2);
    char narrow[8] = {};
    CHECK(UnicodeToMultiByte(0, 0, L"abc", 3, narrow, 4, nullptr, nullptr) == 3);
    CHECK(std::string(narrow, 3) == "abc");
    CHECK(UnicodeToMultiByte(0, 0, L"abc", 3, narrow, 3, nullptr, nullptr) == 0);
    CHECK(UnicodeToMultiByte(1, 0, L"abc", -1, narrow, 4, nullptr, nullptr) == 4);
}

TEST_CASE("the system time splits into calendar fields, and a sleep asks for a relative delay") {
    test::Layer layer;
    TimeFields16 fields{};
    CHECK(GetSystemTimeFields(&fields) == &fields);
    CHECK(fields.year >= 2020);
    CHECK((fields.month >= 1 && fields.month <= 12));
    CHECK(fields.weekday <= 6);
    CHECK((fields.day >= 1 && fields.day <= 31));
    SleepMilliseconds(100);
    CHECK(Standin_LastDelay() == -1'000'000);
}

namespace {

struct Element {
    int32_t key;
    int32_t order;  // where it stood before the sort
};

int32_t __stdcall CompareKeys(void* a, void* b, void* first, void*) {
    ++*static_cast<uint32_t*>(first);
    const int32_t x = static_cast<Element*>(a)->key;
    const int32_t y = static_cast<Element*>(b)->key;
    return x < y ? -1 : x > y ? 1 : 0;
}

void __stdcall SwapElements(void* a, void* b) { std::swap(*static_cast<Element*>(a), *static_cast<Element*>(b)); }

std::vector<Element> Elements(const std::vector<int32_t>& keys) {
    std::vector<Element> elements;
    for (size_t i = 0; i < keys.size(); ++i) elements.push_back({keys[i], static_cast<int32_t>(i)});
    return elements;
}

std::vector<int32_t> Keys(const std::vector<Element>& elements) {
    std::vector<int32_t> keys;
    for (const Element& e : elements) keys.push_back(e.key);
    return keys;
}

std::vector<int32_t> Sorted(std::vector<int32_t> keys, uint32_t threshold) {
    std::vector<Element> elements = Elements(keys);
    uint32_t comparisons = 0;
    SortElements(elements.data(), static_cast<uint32_t>(elements.size()), sizeof(Element), &CompareKeys, &comparisons,
                 nullptr, &SwapElements, threshold);
    return Keys(elements);
}

}  // namespace

TEST_CASE("the sort orders any arrangement, in place") {
    uint32_t seed = 12345;
    const auto next = [&] { return static_cast<int32_t>((seed = seed * 1103515245 + 12345) >> 16) % 1000; };
    for (const size_t count : {0u, 1u, 2u, 3u, 4u, 5u, 17u, 100u, 5000u}) {
        for (const uint32_t threshold : {0u, 3u, 8u}) {
            CAPTURE(count);
            CAPTURE(threshold);
            std::vector<int32_t> keys(count);
            for (auto& key : keys) key = next();
            std::vector<int32_t> expected = keys;
            std::sort(expected.begin(), expected.end());
            CHECK(Sorted(keys, threshold) == expected);
            std::vector<int32_t> descending = expected;
            std::reverse(descending.begin(), descending.end());
            CHECK(Sorted(descending, threshold) == expected);
        }
    }
}

TEST_CASE("equal elements and tiny arrays are left as they are") {
    std::vector<Element> equal = Elements(std::vector<int32_t>(1000, 7));
    uint32_t comparisons = 0;
    SortElements(equal.data(), 1000, sizeof(Element), &CompareKeys, &comparisons, nullptr, &SwapElements, 3);
    CHECK(Keys(equal) == std::vector<int32_t>(1000, 7));

    // Three elements at threshold 3 see only the insertion pass: at most three comparisons.
    std::vector<Element> three = Elements({3, 1, 2});
    comparisons = 0;
    SortElements(three.data(), 3, sizeof(Element), &CompareKeys, &comparisons, nullptr, &SwapElements, 3);
    CHECK(Keys(three) == std::vector<int32_t>{1, 2, 3});
    CHECK(comparisons <= 3);
    std::vector<Element> one = Elements({5});
    comparisons = 0;
    SortElements(one.data(), 1, sizeof(Element), &CompareKeys, &comparisons, nullptr, &SwapElements, 3);
    SortElements(one.data(), 0, sizeof(Element), &CompareKeys, &comparisons, nullptr, &SwapElements, 3);
    CHECK(comparisons == 0);
}

TEST_CASE("integer routines") {
    const struct {
        uint32_t base, exponent, power;
    } powers[] = {{2, 10, 1024}, {7, 0, 0}, {7, 1, 7}, {3, 4, 81}, {2, 32, 0}, {0xFFFF, 2, 0xFFFE0001}};
    for (const auto& p : powers) {
        CAPTURE(p.base);
        CAPTURE(p.exponent);
        CHECK(IntegerPower(p.base, p.exponent) == p.power);
    }
    const struct { uint32_t value, single_bit; } bits[] = {{0, 0}, {1, 1}, {64, 1}, {65, 0}, {0x80000000, 1}};
    for (const auto& b : bits) {
        CAPTURE(b.value);
        CHECK(IsPowerOfTwo(b.value) == b.single_bit);
    }
    CHECK(AbsoluteDifference(3, 10) == 7);
    CHECK(AbsoluteDifference(10, 3) == 7);
    CHECK(AbsoluteDifferenceOf(0, 0xFFFFFFFF) == 0xFFFFFFFF);
    volatile LONG value = 5;
    CHECK(InterlockedIncrementValue(&value) == 6);
    CHECK(InterlockedDecrementValue(&value) == 5);
    CHECK(InterlockedExchangeValue(&value, 9) == 5);
    CHECK(value == 9);
}
