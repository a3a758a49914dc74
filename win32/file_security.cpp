#include "win32/file_security.h"

#include "win32/os.h"
#include "win32/text.h"

namespace win32 {
namespace {

constexpr SECURITY_INFORMATION kCarried =
    OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
// Tried in turn: another owner than oneself takes a privilege, and the group is set with the owner's right.
constexpr SECURITY_INFORMATION kAttempts[] = {kCarried, GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                              DACL_SECURITY_INFORMATION};

// "C:\" or "\\server\share\" for a path on it; empty when the path names no volume.
std::wstring VolumeRoot(const std::wstring& path) {
    wchar_t full[MAX_PATH];
    const DWORD length = GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr);
    if (length == 0 || length >= MAX_PATH) return {};
    const std::wstring_view name(full, length);
    if (name.starts_with(L"\\\\")) {
        const size_t server_end = name.find(L'\\', 2);
        if (server_end == std::wstring_view::npos) return {};
        return std::wstring(name.substr(0, name.find(L'\\', server_end + 1))) + L'\\';
    }
    if (name.size() >= 3 && name[1] == L':' && name[2] == L'\\') return std::wstring(name.substr(0, 3));
    return {};
}

// A volume that cannot tell is taken to keep them, so that its files are not opened up by a guess.
bool KeepsAccessLists(const std::wstring& path) {
    const std::wstring root = VolumeRoot(path);
    DWORD flags = 0;
    if (root.empty() || !GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, nullptr, &flags, nullptr, 0)) {
        return true;
    }
    return (flags & FILE_PERSISTENT_ACLS) != 0;
}

bool IsMissing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

}  // namespace

std::optional<FileSecurity> FileSecurity::Of(const std::wstring& path) {
    if (!IsNtFamily() || !KeepsAccessLists(path)) return FileSecurity({});
    std::vector<BYTE> descriptor;
    DWORD needed = 0;
    // The descriptor may grow between the two calls.
    for (int attempt = 0; attempt < 3; ++attempt) {
        descriptor.resize(needed);
        if (GetFileSecurityW(path.c_str(), kCarried, descriptor.data(), needed, &needed) && !descriptor.empty()) {
            return FileSecurity(std::move(descriptor));
        }
        const DWORD error = GetLastError();
        if (IsMissing(error)) return FileSecurity({});
        if (error != ERROR_INSUFFICIENT_BUFFER || needed <= descriptor.size()) return std::nullopt;
    }
    return std::nullopt;
}

std::optional<FileSecurity> FileSecurity::Of(const std::string& path) { return Of(ToWide(path)); }

bool FileSecurity::PutOn(HANDLE file) const {
    if (empty()) return true;
    for (const SECURITY_INFORMATION what : kAttempts) {
        if (SetKernelObjectSecurity(file, what, Descriptor())) return true;
    }
    return false;
}

bool FileSecurity::PutOn(const std::wstring& path) const {
    if (empty()) return true;
    for (const SECURITY_INFORMATION what : kAttempts) {
        if (SetFileSecurityW(path.c_str(), what, Descriptor())) return true;
    }
    return false;
}

FileSecurity::ForCreation::ForCreation(const FileSecurity& security) {
    if (security.empty()) return;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL list = nullptr;
    if (!GetSecurityDescriptorDacl(security.Descriptor(), &present, &list, &defaulted) || !present) return;
    if (!InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&descriptor_, TRUE, list, FALSE)) {
        return;
    }
    attributes_ = {sizeof attributes_, &descriptor_, FALSE};
    use_ = true;
}

bool CarrySecurity(const std::wstring& replaced, const std::wstring& draft) {
    const auto security = FileSecurity::Of(replaced);
    return security && security->PutOn(draft);
}

bool CarrySecurity(const std::string& replaced, const std::string& draft) {
    return CarrySecurity(ToWide(replaced), ToWide(draft));
}

}  // namespace win32
