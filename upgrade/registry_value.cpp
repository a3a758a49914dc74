#include "upgrade/registry_value.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace upgrade {
namespace {

std::optional<std::string> Copy(const char* text) { return text ? std::optional<std::string>(text) : std::nullopt; }

}  // namespace

RegistryKey::RegistryKey(HKEY root, const char* subkey, const char* value_name)
    : root_(root), subkey_(Copy(subkey)), value_name_(Copy(value_name)) {}

LONG RegistryKey::Open(REGSAM access) {
    Close();
    if (!root_ || !subkey_) return ERROR_INVALID_DATA;
    return RegOpenKeyExA(root_, subkey_->c_str(), 0, access, handle_.Receive());
}

LONG RegistryKey::Create(REGSAM access) {
    Close();
    if (!root_ || !subkey_) return ERROR_INVALID_DATA;
    DWORD disposition = 0;
    return RegCreateKeyExA(root_, subkey_->c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr,
                           handle_.Receive(), &disposition);
}

void RegistryKey::Close() { handle_.Reset(); }

template <typename Call>
LONG RegistryKey::WithKey(REGSAM access, bool create, Call call) {
    if (IsOpen()) return call(handle_.Get());
    const LONG opened = create ? Create(access) : Open(access);
    if (opened != ERROR_SUCCESS) return opened;
    const LONG result = call(handle_.Get());
    Close();
    return result;
}

LONG RegistryKey::QueryValue(DWORD* type, void* data, DWORD* size) {
    const char* name = value_name_ ? value_name_->c_str() : nullptr;
    return WithKey(KEY_READ, false, [&](HKEY key) {
        return RegQueryValueExA(key, name, nullptr, type, static_cast<BYTE*>(data), size);
    });
}

LONG RegistryKey::QueryValueType(DWORD* type, DWORD* size) {
    if (!type || !size) return ERROR_INVALID_DATA;
    const char* name = value_name_ ? value_name_->c_str() : nullptr;
    return WithKey(KEY_READ, false,
                   [&](HKEY key) { return RegQueryValueExA(key, name, nullptr, type, nullptr, size); });
}

LONG RegistryKey::SetValue(DWORD type, const void* data, DWORD size) {
    if (!data) return ERROR_INVALID_DATA;
    const char* name = value_name_ ? value_name_->c_str() : nullptr;
    return WithKey(KEY_WRITE, true,
                   [&](HKEY key) { return RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size); });
}

LONG RegistryKey::DeleteValue() {
    const char* name = value_name_ ? value_name_->c_str() : nullptr;
    return WithKey(KEY_WRITE, false, [&](HKEY key) { return RegDeleteValueA(key, name); });
}

RegistryValue::RegistryValue(HKEY root, const char* subkey, const char* value_name)
    : name_(Copy(value_name)), key_(root, subkey, value_name) {}

LONG RegistryValue::GetType() {
    if (!name_) return kUnknownType;
    DWORD type = REG_NONE;
    DWORD size = 0;
    if (key_.QueryValueType(&type, &size) != ERROR_SUCCESS) return kUnknownType;
    type_ = type == REG_SZ || type == REG_DWORD ? static_cast<LONG>(type) : kUnknownType;
    return type_;
}

DWORD RegistryValue::GetNumber() {
    constexpr DWORD kFailed = static_cast<DWORD>(-1);
    const LONG type = GetType();
    if (type == REG_SZ) {
        char text[263] = {};
        DWORD size = sizeof text;
        DWORD stored_type = REG_NONE;
        if (key_.QueryValue(&stored_type, text, &size) != ERROR_SUCCESS) return kFailed;
        // The stored text need not be terminated, so it is cut at the bytes that were read.
        return static_cast<DWORD>(std::strtoul(std::string(text, strnlen(text, size)).c_str(), nullptr, 10));
    }
    if (type == REG_DWORD) {
        DWORD number = 0;
        DWORD size = sizeof number;
        DWORD stored_type = REG_NONE;
        if (key_.QueryValue(&stored_type, &number, &size) != ERROR_SUCCESS) return kFailed;
        return number;
    }
    return kFailed;
}

LONG RegistryValue::SetNumber(DWORD number, bool as_text) {
    if (!name_) return ERROR_SUCCESS;
    if (GetType() == kUnknownType || as_text) type_ = as_text ? REG_SZ : REG_DWORD;
    if (type_ == REG_SZ) {
        const std::string text = std::to_string(number);
        const DWORD size = text.size() + 1;
        return key_.SetValue(REG_SZ, text.c_str(), size);
    }
    return key_.SetValue(REG_DWORD, &number, sizeof number);
}

LONG RegistryValue::DecrementCount(bool delete_at_zero) {
    if (GetType() == kUnknownType) return -1;
    const DWORD old_count = GetNumber();
    if (old_count == static_cast<DWORD>(-1)) return -1;
    const DWORD count = old_count == 0 ? 0 : old_count - 1;
    if (count == 0 && delete_at_zero) return key_.DeleteValue() == ERROR_SUCCESS ? 0 : -1;
    return SetNumber(count, false) == ERROR_SUCCESS ? static_cast<LONG>(count) : -1;
}

std::optional<win32::RegistryData> ReadLimitedValue(HKEY key, const char* name, DWORD limit) {
    win32::RegistryData data;
    data.bytes.resize(limit);
    DWORD size = limit;
    if (RegQueryValueExA(key, name, nullptr, &data.type, reinterpret_cast<BYTE*>(data.bytes.data()), &size) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    data.bytes.resize(size < limit ? size : limit);
    return data;
}

std::optional<std::string> ReadLimitedText(HKEY key, const char* name, DWORD limit) {
    auto data = ReadLimitedValue(key, name, limit);
    if (!data) return std::nullopt;
    return data->bytes.substr(0, data->bytes.find('\0'));
}

std::optional<std::string> ReadLimitedText(HKEY root, const std::string& path, const char* name) {
    const auto key = win32::Key::Open(root, path, KEY_QUERY_VALUE);
    return key ? ReadLimitedText(key->Get(), name) : std::nullopt;
}

}  // namespace upgrade
