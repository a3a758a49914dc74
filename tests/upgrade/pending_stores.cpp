#include "tests/upgrade/pending_stores.h"

#include <sddl.h>

#include "tests/support/files.h"
#include "tests/support/test.h"
#include "win32/folder.h"
#include "win32/registry.h"

namespace test {
namespace {

constexpr wchar_t kValueName[] = L"PendingFileRenameOperations";

win32::Key SessionManager() {
    auto key = win32::Key::Create(HKEY_LOCAL_MACHINE, kSessionManagerKey);
    REQUIRE(key.has_value());
    return std::move(*key);
}

std::string KeyAccessList() {
    const auto key = win32::Key::Open(HKEY_LOCAL_MACHINE, kSessionManagerKey, READ_CONTROL);
    REQUIRE(key.has_value());
    DWORD size = 0;
    RegGetKeySecurity(key->Get(), DACL_SECURITY_INFORMATION, nullptr, &size);
    std::string descriptor(size, '\0');
    REQUIRE(RegGetKeySecurity(key->Get(), DACL_SECURITY_INFORMATION, descriptor.data(), &size) == 0);
    return test::AccessListText(descriptor.data());
}

bool PutKeyAccessList(const std::string& list) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(list.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
        return false;
    }
    const auto key = win32::Key::Open(HKEY_LOCAL_MACHINE, kSessionManagerKey, WRITE_DAC);
    const bool put = key && RegSetKeySecurity(key->Get(), DACL_SECURITY_INFORMATION, descriptor) == 0;
    LocalFree(descriptor);
    return put;
}

}  // namespace

SessionManagerAccess::SessionManagerAccess(const std::string& list) : own_(KeyAccessList()) {
    REQUIRE(PutKeyAccessList(list));
}

SessionManagerAccess::SessionManagerAccess() : own_(KeyAccessList()) {}

// A stand-in may have given the key's own list back already.
SessionManagerAccess::~SessionManagerAccess() { PutKeyAccessList(own_); }

Strings Joined(std::initializer_list<Strings> parts) {
    Strings joined;
    for (const Strings& part : parts) joined.insert(joined.end(), part.begin(), part.end());
    return joined;
}

std::wstring Multi(const Strings& strings) {
    std::wstring value;
    for (const std::wstring& text : strings) value.append(text).append(1, L'\0');
    return value.append(1, L'\0');
}

void RenameValue::Put(const std::wstring& value) {
    REQUIRE(RegSetValueExW(SessionManager().Get(), kValueName, 0, REG_MULTI_SZ,
                           reinterpret_cast<const BYTE*>(value.data()), value.size() * sizeof(wchar_t)) == 0);
}

std::wstring RenameValue::Get() {
    const win32::Key key = SessionManager();
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(key.Get(), kValueName, nullptr, &type, nullptr, &size) != 0) return {};
    std::wstring value(size / sizeof(wchar_t), L'\0');
    REQUIRE(RegQueryValueExW(key.Get(), kValueName, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size) == 0);
    // Windows 9x keeps the registry in ANSI, and the library writes it as such there.
    if (type == REG_BINARY) return win32::ToWide({reinterpret_cast<const char*>(value.data()), size});
    return value;
}

bool RenameValue::Exists() {
    return RegQueryValueExW(SessionManager().Get(), kValueName, nullptr, nullptr, nullptr, nullptr) == 0;
}

void RenameValue::Delete() { RegDeleteValueW(SessionManager().Get(), kValueName); }

std::string Wininit::Path() { return win32::WindowsFolder() + "\\WinInit.ini"; }

void Wininit::Put(const std::string& text) {
    DeleteFileA(Path().c_str());
    if (!text.empty()) PutFile(Path(), text);
}

std::string Wininit::Get() { return FileBytes(Path()); }

bool Wininit::Exists() { return test::Exists(Path()); }

std::string UninstallerRebootDelete(const std::string& path) {
    const bool nt = !(GetVersion() & 0x80000000);
    return nt ? "reboot-delete\t" + path : "append\t" + Wininit::Path() + "\tNUL=" + path;
}

LockedFile::LockedFile(const std::string& path)
    : handle_(CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr)) {
    REQUIRE(static_cast<bool>(handle_));
}

}  // namespace test
