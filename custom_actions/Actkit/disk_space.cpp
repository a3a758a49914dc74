#include "custom_actions/Actkit/disk_space.h"

#include <cwchar>

#include "custom_actions/common/session.h"

namespace actkit {
namespace {

constexpr size_t kNumberCapacity = 260;

}  // namespace

uint64_t RequiredBytes(const std::wstring& text) {
    return static_cast<uint64_t>(std::wcstoll(text.c_str(), nullptr, 10));
}

UINT CheckDiskSpace(MSIHANDLE install) {
    wchar_t windows[MAX_PATH] = L"";
    const DWORD length = GetEnvironmentVariableW(L"windir", windows, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return custom_actions::kFailure;
    ULARGE_INTEGER free_to_caller{};
    ULARGE_INTEGER total{};
    if (!GetDiskFreeSpaceExW(windows, &free_to_caller, &total, nullptr)) return custom_actions::kFailure;

    const custom_actions::Text required = custom_actions::ReadProperty(install, L"DiskSpaceRequired", kNumberCapacity);
    if (!required) return custom_actions::kSuccess;
    return free_to_caller.QuadPart < RequiredBytes(required.value) ? custom_actions::kFailure
                                                                   : custom_actions::kSuccess;
}

}  // namespace actkit
