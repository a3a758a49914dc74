#include "custom_actions/Actkit/target_path.h"

#include <string_view>

#include "custom_actions/Actkit/messages.h"
#include "custom_actions/common/log.h"
#include "custom_actions/common/paths.h"
#include "custom_actions/common/session.h"

namespace actkit {
namespace {

using custom_actions::kPathLength;

// The folder properties that a rule may name, by their place in the rule language. Only two are expanded.
constexpr std::wstring_view kFolderTokens[] = {
    L"",
    L"[INSTALLDIR]",
    L"[CommonFilesFolder]",
    L"[VeltranoSharedFolder]",
    L"[UserGlobalAppDataFolder]",
    L"[UserGlobalAppDataVeltranoFolder]",
    L"[UserLocalAppDataFolder]",
    L"[UserLocalAppDataVeltranoFolder]",
    L"[AllUsersAppDataFolder]",
    L"[AllUsersAppDataVeltranoFolder]",
    L"[WindowsFolder]",
    L"[SystemFolder]",
    L"[System16Folder]",
    L"[SystemFolder]",
    L"[System64Folder]",
    L"[ProgramFilesFolder]",
    L"[TempFolder]",
    L"[DesktopFolder]",
    L"[StartMenuFolder]",
    L"[StartMenuProgramsFolder]",
    L"[FirstAvailableDrive]",
    L"[TARGETDIR]",
    L"[StartupFolder]",
    L"[RootFolder]",
    L"[ProductFolder]",
    L"[AppDataFolder]",
    L"[CommonAppDataFolder]",
    L"[ProgramMenuFolder]",
    L"[LocalAppDataFolder]",
    L"[WindowsVolume]",
};
constexpr size_t kExpandedTokens[] = {15, 29};

// The property that a token stands for: its name without the brackets.
std::wstring PropertyOf(std::wstring_view token) { return std::wstring(token.substr(1, token.size() - 2)); }

}  // namespace

std::optional<std::wstring> GetPathProperty(MSIHANDLE install, const wchar_t* name) {
    const custom_actions::Text value = custom_actions::ReadProperty(install, name, MAX_PATH);
    if (!value || value.value.empty()) return std::nullopt;
    std::wstring path = custom_actions::AddBackslash(value.value);
    if (path.size() > kPathLength) return std::nullopt;
    return path;
}

void ExpandLocationRule(MSIHANDLE install, std::wstring& rule) {
    if (!rule.starts_with(L'[')) return;
    for (const size_t index : kExpandedTokens) {
        const std::wstring_view token = kFolderTokens[index];
        if (!rule.starts_with(token)) continue;
        const auto folder = GetPathProperty(install, PropertyOf(token).c_str());
        if (!folder) return;
        std::wstring_view rest = std::wstring_view(rule).substr(token.size());
        if (rest.starts_with(L'\\')) rest.remove_prefix(1);
        std::wstring expanded = *folder + std::wstring(rest);
        if (expanded.size() > kPathLength) return;
        rule = std::move(expanded);
        return;
    }
}

void SetTargetPath(MSIHANDLE install) {
    std::wstring path;
    if (auto rule = GetPathProperty(install, L"InstallLocationRule")) {
        path = std::move(*rule);
        ExpandLocationRule(install, path);
    } else if (auto folder = GetPathProperty(install, L"INSTALLDIR")) {
        path = std::move(*folder);
    } else {
        return;
    }
    path = custom_actions::AddBackslash(path);
    const UINT status = MsiSetTargetPathW(install, L"INSTALLDIR", path.c_str());
    if (status != custom_actions::kSuccess) {
        custom_actions::LogMessage(install, MSG_TARGET_PATH_FAILED, 0, {path, static_cast<int>(status)});
    }
}

}  // namespace actkit
