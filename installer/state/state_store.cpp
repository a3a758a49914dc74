#include "installer/state/state_store.h"

#include "win32/registry.h"

namespace installer {
namespace {

constexpr REGSAM kWriteAccess = KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY;

std::optional<win32::Key> OpenOrCreate() {
    if (auto key = win32::Key::Open(HKEY_CURRENT_USER, kStateKey, kWriteAccess)) return key;
    return win32::Key::Create(HKEY_CURRENT_USER, kStateKey, kWriteAccess);
}

std::optional<win32::RegistryData> ReadState(const char* name) {
    const auto key = win32::Key::Open(HKEY_CURRENT_USER, kStateKey, KEY_QUERY_VALUE);
    return key ? key->Read(name) : std::nullopt;
}

}  // namespace

bool WriteStateDword(const char* name, DWORD value) {
    const auto key = OpenOrCreate();
    return key && key->WriteDword(name, value);
}

bool WriteStateString(const char* name, const std::string& text) {
    const auto key = OpenOrCreate();
    return key && key->WriteString(name, text);
}

std::optional<DWORD> ReadStateDword(const char* name) {
    const auto data = ReadState(name);
    DWORD value = 0;
    if (!data || data->bytes.size() != sizeof value) return std::nullopt;
    memcpy(&value, data->bytes.data(), sizeof value);
    return value;
}

std::optional<std::string> ReadStateString(const char* name, size_t capacity) {
    const auto data = ReadState(name);
    if (!data || data->type != REG_SZ || data->bytes.size() > capacity) return std::nullopt;
    std::string text = data->bytes.substr(0, data->bytes.find('\0'));
    if (text.size() >= capacity) return std::nullopt;
    return text;
}

bool SaveExtractDir(const std::string& folder) { return WriteStateString(kExtractDirValue, folder); }

std::optional<std::string> LoadExtractDir() { return ReadStateString(kExtractDirValue); }

bool DeleteState(const char* name) {
    if (!name) return win32::DeleteKeyTree(HKEY_CURRENT_USER, kStateKey);
    const auto key = win32::Key::Open(HKEY_CURRENT_USER, kStateKey, kWriteAccess);
    return key && key->DeleteValue(name);
}

}  // namespace installer
