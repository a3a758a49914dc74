#include "win32/registry.h"

#include <cstring>

namespace win32 {
namespace {

bool Succeeded(LONG result) {
    SetLastError(result);
    return result == ERROR_SUCCESS;
}

// Collects the names that `enumerate` gives for the indexes from 0 on.
template <typename Enumerate>
std::vector<std::string> CollectNames(Enumerate enumerate) {
    // The longest name Windows allows has 16,383 characters, of up to two bytes each.
    std::string buffer(32767, '\0');
    std::vector<std::string> names;
    for (DWORD index = 0;; ++index) {
        DWORD size = buffer.size();
        const LONG result = enumerate(index, buffer.data(), &size);
        if (result == ERROR_MORE_DATA) continue;
        if (!Succeeded(result)) return names;
        names.emplace_back(buffer.c_str());
    }
}

}  // namespace

std::optional<Key> Key::Open(HKEY parent, const std::string& path, REGSAM access) {
    HKEY handle = nullptr;
    if (!Succeeded(RegOpenKeyExA(parent, path.c_str(), 0, access, &handle))) return std::nullopt;
    return Key(handle);
}

std::optional<Key> Key::Create(HKEY parent, const std::string& path, REGSAM access) {
    HKEY handle = nullptr;
    DWORD disposition = 0;
    const LONG result = RegCreateKeyExA(parent, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr,
                                        &handle, &disposition);
    if (!Succeeded(result)) return std::nullopt;
    return Key(handle);
}

std::optional<RegistryData> Key::Read(const char* name) const {
    RegistryData data;
    DWORD size = MAX_PATH;
    LONG result = ERROR_MORE_DATA;
    while (result == ERROR_MORE_DATA && size > data.bytes.size()) {
        data.bytes.resize(size);
        result = RegQueryValueExA(Get(), name, nullptr, &data.type, reinterpret_cast<BYTE*>(data.bytes.data()), &size);
    }
    if (!Succeeded(result)) return std::nullopt;
    data.bytes.resize(size);
    return data;
}

std::optional<DWORD> Key::ReadDword(const char* name) const {
    const auto data = Read(name);
    DWORD value = 0;
    if (!data) return std::nullopt;
    if (data->type != REG_DWORD || data->bytes.size() != sizeof value) {
        SetLastError(ERROR_INVALID_DATA);
        return std::nullopt;
    }
    std::memcpy(&value, data->bytes.data(), sizeof value);
    return value;
}

std::optional<std::string> Key::ReadString(const char* name) const {
    const auto data = Read(name);
    if (!data) return std::nullopt;
    if (data->type != REG_SZ && data->type != REG_EXPAND_SZ) {
        SetLastError(ERROR_INVALID_DATA);
        return std::nullopt;
    }
    return data->bytes.substr(0, data->bytes.find('\0'));
}

bool Key::Write(const char* name, DWORD type, std::string_view bytes) const {
    // Windows looks one byte past a text that has no terminator of its own.
    const std::string copy(bytes);
    return Succeeded(RegSetValueExA(Get(), name, 0, type, reinterpret_cast<const BYTE*>(copy.c_str()), copy.size()));
}

bool Key::WriteDword(const char* name, DWORD value) const {
    return Write(name, REG_DWORD, {reinterpret_cast<const char*>(&value), sizeof value});
}

bool Key::WriteString(const char* name, const std::string& text) const {
    return Write(name, REG_SZ, {text.c_str(), text.size() + 1});
}

bool Key::DeleteValue(const char* name) const { return Succeeded(RegDeleteValueA(Get(), name)); }

std::vector<std::string> Key::ValueNames() const {
    return CollectNames([&](DWORD index, char* name, DWORD* size) {
        return RegEnumValueA(Get(), index, name, size, nullptr, nullptr, nullptr, nullptr);
    });
}

std::vector<std::string> Key::SubkeyNames() const {
    return CollectNames([&](DWORD index, char* name, DWORD* size) {
        return RegEnumKeyExA(Get(), index, name, size, nullptr, nullptr, nullptr, nullptr);
    });
}

std::optional<DWORD> ReadRegistryDword(HKEY root, const std::string& path, const char* name) {
    const auto key = Key::Open(root, path, KEY_QUERY_VALUE);
    return key ? key->ReadDword(name) : std::nullopt;
}

std::optional<std::string> ReadRegistryString(HKEY root, const std::string& path, const char* name) {
    const auto key = Key::Open(root, path, KEY_QUERY_VALUE);
    return key ? key->ReadString(name) : std::nullopt;
}

bool DeleteKeyTree(HKEY parent, const std::string& path) {
    if (path.empty()) return Succeeded(ERROR_INVALID_PARAMETER);
    if (const auto key = Key::Open(parent, path)) {
        for (const std::string& name : key->SubkeyNames()) DeleteKeyTree(key->Get(), name);
    }
    const LONG result = RegDeleteKeyA(parent, path.c_str());
    return Succeeded(result) || result == ERROR_FILE_NOT_FOUND;
}

}  // namespace win32
