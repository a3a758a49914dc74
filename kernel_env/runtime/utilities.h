// String conversions, the system time as calendar fields, a sleep, an in-place sort, integer and interlocked
// routines. The conversions, the time and the sleep run at passive level; the rest at any level at which their
// data may be touched.
#pragma once

#include "kernel_env/runtime/kernel.h"

namespace kenvlay {

// Each converts a NUL-terminated text into a destination of up to 65,535 bytes and terminates it; 0 leaves an
// empty destination.
uint32_t AnsiToOem(const char* source, char* destination);
uint32_t OemToAnsi(const char* source, char* destination);
uint32_t UnicodeToOem(const wchar_t* source, char* destination);
uint32_t OemToUnicode(const char* source, wchar_t* destination);
uint32_t OemToUnicodeCounted(const char* source, wchar_t* destination, uint32_t capacity);
// `oem` non-zero picks the OEM code page, 0 the ANSI one. A length of -1 means NUL-terminated; the result then
// counts the terminator. 0 when the capacity is short or the conversion fails.
uint32_t MultiByteToUnicode(uint32_t oem, uint32_t flags, const char* source, int32_t length, wchar_t* destination,
                            uint32_t capacity);
uint32_t UnicodeToMultiByte(uint32_t oem, uint32_t flags, const wchar_t* source, int32_t length, char* destination,
                            uint32_t capacity, void* unused1, void* unused2);

// Year, month, day of the week, day, hour, minute, second, milliseconds of the system time (UTC).
struct TimeFields16 {
    uint16_t year;
    uint16_t month;
    uint16_t weekday;
    uint16_t day;
    uint16_t hour;
    uint16_t minute;
    uint16_t second;
    uint16_t milliseconds;
};
static_assert(sizeof(TimeFields16) == 16);
TimeFields16* GetSystemTimeFields(TimeFields16* fields);
void SleepMilliseconds(uint32_t milliseconds);

// compare(a, b, first, second) > 0 when a belongs after b; swap(a, b) exchanges two elements. Both remove their
// own arguments.
using SortCompare = int32_t(__stdcall*)(void* a, void* b, void* first_context, void* second_context);
using SortSwap = void(__stdcall*)(void* a, void* b);
void SortElements(void* base, uint32_t count, uint32_t width, SortCompare compare, void* first_context,
                  void* second_context, SortSwap swap, uint32_t threshold);

// 0 for exponent 0, as callers of this library expect.
uint32_t IntegerPower(uint32_t base, uint32_t exponent);
uint32_t IsPowerOfTwo(uint32_t value);
uint32_t AbsoluteDifference(uint32_t a, uint32_t b);
uint32_t AbsoluteDifferenceOf(uint32_t a, uint32_t b);
LONG InterlockedIncrementValue(volatile LONG* value);
LONG InterlockedDecrementValue(volatile LONG* value);
LONG InterlockedExchangeValue(volatile LONG* value, LONG new_value);
// Second entry points of GetLastErrorValue and SetLastErrorValue.
uint32_t GetLastErrorCode();
void SetLastErrorCode(uint32_t value);

}  // namespace kenvlay
