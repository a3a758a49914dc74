#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "win32/handle.h"
#include "win32/registry.h"

// One registry value, read, written and deleted by name, and the same value seen as a number. Answers are Windows
// error codes (0 for success) unless a comment says otherwise; nothing here writes to the log.
namespace upgrade {

// The buffer that every registry read of the library offers. A value that does not fit counts as missing.
inline constexpr DWORD kValueBufferSize = 512;

class RegistryKey {
public:
    // `subkey` and `value_name` may be null; they are copied.
    RegistryKey(HKEY root, const char* subkey, const char* value_name);

    LONG Open(REGSAM access);
    // As Open, but creates a missing key (non-volatile, no class).
    LONG Create(REGSAM access);
    void Close();
    bool IsOpen() const { return static_cast<bool>(handle_); }
    HKEY Get() const { return handle_.Get(); }

    // An unopened key is opened for reading for this call alone.
    LONG QueryValue(DWORD* type, void* data, DWORD* size);
    LONG QueryValueType(DWORD* type, DWORD* size);
    // An unopened key is created with write access for this call alone.
    LONG SetValue(DWORD type, const void* data, DWORD size);
    // An unopened key is opened with write access for this call alone.
    LONG DeleteValue();

private:
    template <typename Call>
    LONG WithKey(REGSAM access, bool create, Call call);

    HKEY root_;
    win32::Unique<HKEY, RegCloseKey> handle_;
    std::optional<std::string> subkey_;
    std::optional<std::string> value_name_;
};

// A value of type REG_SZ or REG_DWORD treated as an unsigned 32-bit number. -1 (all bits set) is also the answer for
// every failure.
class RegistryValue {
public:
    static constexpr LONG kUnknownType = -1;

    RegistryValue(HKEY root, const char* subkey, const char* value_name);

    // REG_SZ or REG_DWORD, which it remembers; -1 for any other type or when the type cannot be read.
    LONG GetType();
    DWORD GetNumber();
    // A missing value becomes REG_SZ when `as_text`, else REG_DWORD; `as_text` also turns a REG_DWORD into text.
    // Answers 0 without writing when the name or key is missing.
    LONG SetNumber(DWORD number, bool as_text);
    // Lowers the count by one, to no less than 0. At 0 with `delete_at_zero` the value is deleted. Answers the new
    // count, or -1 when it could not be read or written.
    LONG DecrementCount(bool delete_at_zero);

private:
    LONG type_ = kUnknownType;
    std::optional<std::string> name_;
    RegistryKey key_;
};

// A value read through a buffer of `limit` bytes: nothing when it is absent or does not fit.
std::optional<win32::RegistryData> ReadLimitedValue(HKEY key, const char* name, DWORD limit = kValueBufferSize);

// The text of a value of any type, up to its first NUL or the end of the stored bytes, whichever comes first: a
// stored text need not carry its terminator.
std::optional<std::string> ReadLimitedText(HKEY key, const char* name, DWORD limit = kValueBufferSize);

// The same for a key that is opened for this read alone.
std::optional<std::string> ReadLimitedText(HKEY root, const std::string& path, const char* name);

}  // namespace upgrade
