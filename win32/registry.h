#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "win32/handle.h"

// After a failure, GetLastError tells why.
namespace win32 {

struct RegistryData {
    DWORD type = REG_NONE;
    std::string bytes;

    bool operator==(const RegistryData&) const = default;
};

class Key {
public:
    static std::optional<Key> Open(HKEY parent, const std::string& path, REGSAM access = KEY_READ);
    static std::optional<Key> Create(HKEY parent, const std::string& path, REGSAM access = KEY_READ | KEY_WRITE);

    std::optional<RegistryData> Read(const char* name) const;
    // Nothing when the value is absent or of another type.
    std::optional<DWORD> ReadDword(const char* name) const;
    // A REG_SZ or REG_EXPAND_SZ up to its first NUL, whether or not one was stored. Variables are not expanded.
    std::optional<std::string> ReadString(const char* name) const;

    bool Write(const char* name, DWORD type, std::string_view bytes) const;
    bool WriteDword(const char* name, DWORD value) const;
    bool WriteString(const char* name, const std::string& text) const;
    bool DeleteValue(const char* name) const;

    std::vector<std::string> ValueNames() const;
    std::vector<std::string> SubkeyNames() const;

    HKEY Get() const { return handle_.Get(); }

private:
    explicit Key(HKEY handle) : handle_(handle) {}

    Unique<HKEY, RegCloseKey> handle_;
};

// One value of a key that is opened for this read alone.
std::optional<DWORD> ReadRegistryDword(HKEY root, const std::string& path, const char* name);
std::optional<std::string> ReadRegistryString(HKEY root, const std::string& path, const char* name);

// Deletes a key with all below it. True when it is gone. An empty path is refused.
bool DeleteKeyTree(HKEY parent, const std::string& path);

}  // namespace win32
