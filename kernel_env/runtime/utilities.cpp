#include "kernel_env/runtime/utilities.h"

#include "kernel_env/runtime/record_table.h"

namespace kenvlay {
namespace {

constexpr uint32_t kStackBufferBytes = 520;
constexpr USHORT kLongestNarrow = 0xFFFE;  // destination bytes before the terminator (65,535 with it)
constexpr USHORT kLongestWide = 0xFFFC;    // destination bytes before a 2-byte terminator
constexpr uint32_t kSortPending = 33;      // a deferred larger part per halving of any 32-bit count
constexpr uint32_t kLeastSortThreshold = 3;

size_t NarrowLength(const char* text) {
    size_t length = 0;
    while (text[length]) ++length;
    return length;
}

size_t WideLength(const wchar_t* text) {
    size_t length = 0;
    while (text[length]) ++length;
    return length;
}

// Describes a NUL-terminated 8-bit text; false when a counted string cannot hold it.
bool DescribeNarrow(STRING* counted, const char* text) {
    const size_t length = NarrowLength(text);
    if (length > kLongestNarrow) return false;
    counted->Buffer = const_cast<char*>(text);
    counted->Length = static_cast<USHORT>(length);
    counted->MaximumLength = static_cast<USHORT>(length + 1);
    return true;
}

bool DescribeWide(UNICODE_STRING* counted, const wchar_t* text) {
    const size_t length = WideLength(text);
    if (length * sizeof(wchar_t) > kLongestWide) return false;
    counted->Buffer = const_cast<wchar_t*>(text);
    counted->Length = static_cast<USHORT>(length * sizeof(wchar_t));
    counted->MaximumLength = static_cast<USHORT>(counted->Length + sizeof(wchar_t));
    return true;
}

enum class Narrow { kAnsi, kOem };

NTSTATUS ToUnicode(Narrow from, PUNICODE_STRING destination, STRING* source, BOOLEAN allocate) {
    return from == Narrow::kOem ? RtlOemStringToUnicodeString(destination, source, allocate)
                                : RtlAnsiStringToUnicodeString(destination, source, allocate);
}

NTSTATUS FromUnicode(Narrow to, PSTRING destination, PCUNICODE_STRING source) {
    return to == Narrow::kOem ? RtlUnicodeStringToOemString(destination, source, FALSE)
                              : RtlUnicodeStringToAnsiString(destination, source, FALSE);
}

ULONG UnicodeSizeOf(Narrow from, PSTRING source) {
    return from == Narrow::kOem ? RtlxOemStringToUnicodeSize(source) : RtlxAnsiStringToUnicodeSize(source);
}

ULONG NarrowSizeOf(Narrow to, PUNICODE_STRING source) {
    return to == Narrow::kOem ? RtlxUnicodeStringToOemSize(source) : RtlxUnicodeStringToAnsiSize(source);
}

// One 8-bit code page to the other, through Unicode.
uint32_t Recode(Narrow from, Narrow to, const char* source, char* destination) {
    destination[0] = 0;
    STRING text;
    if (!DescribeNarrow(&text, source)) return 0;
    const ULONG size = NlsMbOemCodePageTag ? UnicodeSizeOf(from, &text) : text.Length * 2u + 2;
    wchar_t buffer[kStackBufferBytes / sizeof(wchar_t)];
    UNICODE_STRING unicode{0, static_cast<USHORT>(kStackBufferBytes), buffer};
    const bool on_stack = size <= kStackBufferBytes;
    if (!on_stack && size > MAXUSHORT) return 0;
    if (!NT_SUCCESS(ToUnicode(from, &unicode, &text, on_stack ? FALSE : TRUE))) return 0;
    STRING converted{0, kLongestNarrow, destination};
    const bool done = NT_SUCCESS(FromUnicode(to, &converted, &unicode));
    if (!on_stack) RtlFreeUnicodeString(&unicode);
    destination[done ? converted.Length : 0] = 0;
    return done ? 1 : 0;
}

// The length written, in bytes, or nothing; a failure leaves an empty destination.
bool ToWide(const char* source, wchar_t* destination, USHORT capacity_bytes, USHORT* written) {
    STRING text;
    UNICODE_STRING converted{0, capacity_bytes, destination};
    if (!DescribeNarrow(&text, source) || !NT_SUCCESS(RtlOemStringToUnicodeString(&converted, &text, FALSE))) {
        if (capacity_bytes) destination[0] = 0;
        return false;
    }
    *written = converted.Length;
    return true;
}

void Swap(SortSwap swap, uint8_t* a, uint8_t* b) {
    if (a != b) swap(a, b);
}

}  // namespace

uint32_t AnsiToOem(const char* source, char* destination) {
    return Recode(Narrow::kAnsi, Narrow::kOem, source, destination);
}

uint32_t OemToAnsi(const char* source, char* destination) {
    return Recode(Narrow::kOem, Narrow::kAnsi, source, destination);
}

uint32_t UnicodeToOem(const wchar_t* source, char* destination) {
    destination[0] = 0;
    UNICODE_STRING text;
    if (!DescribeWide(&text, source)) return 0;
    STRING converted{0, kLongestNarrow, destination};
    if (!NT_SUCCESS(RtlUnicodeStringToOemString(&converted, &text, FALSE))) return 0;
    destination[converted.Length] = 0;
    return 1;
}

uint32_t OemToUnicode(const char* source, wchar_t* destination) {
    USHORT written = 0;
    if (!ToWide(source, destination, kLongestWide, &written)) return 0;
    destination[written / sizeof(wchar_t)] = 0;
    return 1;
}

uint32_t OemToUnicodeCounted(const char* source, wchar_t* destination, uint32_t capacity) {
    const uint32_t bytes = capacity > kLongestNarrow / sizeof(wchar_t) ? kLongestNarrow : capacity * sizeof(wchar_t);
    USHORT written = 0;
    return ToWide(source, destination, static_cast<USHORT>(bytes), &written) ? 1 : 0;
}

uint32_t MultiByteToUnicode(uint32_t oem, uint32_t, const char* source, int32_t length, wchar_t* destination,
                            uint32_t capacity) {
    const Narrow from = oem ? Narrow::kOem : Narrow::kAnsi;
    const bool terminated = length == -1;
    const size_t bytes = terminated ? NarrowLength(source) : static_cast<size_t>(length);
    if (length < -1 || bytes > kLongestNarrow) return 0;
    STRING text{static_cast<USHORT>(bytes), static_cast<USHORT>(bytes), const_cast<char*>(source)};
    const uint32_t needed = NlsMbOemCodePageTag ? UnicodeSizeOf(from, &text) / 2 : static_cast<uint32_t>(bytes) + 1;
    if (capacity < needed) return 0;
    const uint32_t room = capacity > kLongestNarrow / sizeof(wchar_t) ? kLongestNarrow : capacity * sizeof(wchar_t);
    UNICODE_STRING converted{0, static_cast<USHORT>(room), destination};
    if (!NT_SUCCESS(ToUnicode(from, &converted, &text, FALSE))) return 0;
    return converted.Length / sizeof(wchar_t) + (terminated ? 1 : 0);
}

uint32_t UnicodeToMultiByte(uint32_t oem, uint32_t, const wchar_t* source, int32_t length, char* destination,
                            uint32_t capacity, void*, void*) {
    const Narrow to = oem ? Narrow::kOem : Narrow::kAnsi;
    const bool terminated = length == -1;
    const size_t characters = terminated ? WideLength(source) : static_cast<size_t>(length);
    if (length < -1 || characters * sizeof(wchar_t) > kLongestWide) return 0;
    const auto byte_size = static_cast<USHORT>(characters * sizeof(wchar_t));
    UNICODE_STRING text{byte_size, static_cast<USHORT>(byte_size + (terminated ? sizeof(wchar_t) : 0)),
                        const_cast<wchar_t*>(source)};
    const uint32_t needed = NlsMbOemCodePageTag ? NarrowSizeOf(to, &text) : (byte_size + 2u) / 2;
    if (capacity < needed) return 0;
    STRING converted{0, static_cast<USHORT>(capacity > kLongestNarrow ? kLongestNarrow : capacity), destination};
    if (!NT_SUCCESS(FromUnicode(to, &converted, &text))) return 0;
    return converted.Length + (terminated ? 1 : 0);
}

TimeFields16* GetSystemTimeFields(TimeFields16* fields) {
    LARGE_INTEGER now;
    KeQuerySystemTime(&now);
    TIME_FIELDS split;
    RtlTimeToTimeFields(&now, &split);
    *fields = {static_cast<uint16_t>(split.Year),    static_cast<uint16_t>(split.Month),
               static_cast<uint16_t>(split.Weekday), static_cast<uint16_t>(split.Day),
               static_cast<uint16_t>(split.Hour),    static_cast<uint16_t>(split.Minute),
               static_cast<uint16_t>(split.Second),  static_cast<uint16_t>(split.Milliseconds)};
    return fields;
}

void SleepMilliseconds(uint32_t milliseconds) {
    // Relative, in units of 100 ns.
    LARGE_INTEGER interval;
    interval.QuadPart = static_cast<LONGLONG>(milliseconds) * -10'000;
    KeDelayExecutionThread(KernelMode, FALSE, &interval);
}

void SortElements(void* base, uint32_t count, uint32_t width, SortCompare compare, void* first_context,
                  void* second_context, SortSwap swap, uint32_t threshold) {
    if (count < 2 || width == 0) return;
    if (threshold < kLeastSortThreshold) threshold = kLeastSortThreshold;
    struct Range {
        uint8_t* start;
        uint8_t* end;
    };
    Range pending[kSortPending];
    uint32_t waiting = 0;
    auto* start = static_cast<uint8_t*>(base);
    uint8_t* end = start + static_cast<uintptr_t>(count) * width;
    const auto before = [&](uint8_t* a, uint8_t* b) { return compare(a, b, first_context, second_context); };

    for (;;) {
        while (static_cast<uintptr_t>(end - start) / width > threshold) {
            const uintptr_t elements = static_cast<uintptr_t>(end - start) / width;
            Swap(swap, start + elements / 2 * width, start);
            uint8_t* second = start + width;
            uint8_t* last = end - width;
            if (before(second, last) > 0) Swap(swap, second, last);
            if (before(start, last) > 0) Swap(swap, start, last);
            if (before(second, start) > 0) Swap(swap, second, start);
            uint8_t* i = second;
            uint8_t* j = last;
            for (;;) {
                do i += width;
                while (before(i, start) < 0);
                do j -= width;
                while (before(j, start) > 0);
                if (i > j) break;
                Swap(swap, i, j);
            }
            Swap(swap, start, j);
            // Defer the larger part, so that the pending ranges never outnumber the halvings of the count.
            if (end - i >= j - start) {
                pending[waiting++] = {i, end};
                end = j;
            } else {
                pending[waiting++] = {start, j};
                start = i;
            }
        }
        for (uint8_t* element = start + width; element < end; element += width) {
            for (uint8_t* at = element; at > start && before(at - width, at) > 0; at -= width) {
                Swap(swap, at - width, at);
            }
        }
        if (waiting == 0) return;
        --waiting;
        start = pending[waiting].start;
        end = pending[waiting].end;
    }
}

uint32_t IntegerPower(uint32_t base, uint32_t exponent) {
    if (exponent == 0) return 0;
    uint32_t result = 1;
    for (; exponent; exponent >>= 1, base *= base) {
        if (exponent & 1) result *= base;
    }
    return result;
}

uint32_t IsPowerOfTwo(uint32_t value) {
    uint32_t bits = 0;
    for (; value; value &= value - 1) ++bits;
    return bits == 1 ? 1 : 0;
}

uint32_t AbsoluteDifference(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }
uint32_t AbsoluteDifferenceOf(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }

LONG InterlockedIncrementValue(volatile LONG* value) { return InterlockedIncrement(value); }
LONG InterlockedDecrementValue(volatile LONG* value) { return InterlockedDecrement(value); }
LONG InterlockedExchangeValue(volatile LONG* value, LONG new_value) { return InterlockedExchange(value, new_value); }

uint32_t GetLastErrorCode() { return GetLastErrorValue(); }
void SetLastErrorCode(uint32_t value) { SetLastErrorValue(value); }

}  // namespace kenvlay
