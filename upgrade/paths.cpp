#include "upgrade/paths.h"

#include <winnetwk.h>

#include <optional>

#include "win32/folder.h"
#include "win32/handle.h"
#include "win32/path.h"
#include "win32/text.h"

namespace upgrade {
namespace {

constexpr DWORD kResourceInfoSize = 512;
constexpr DWORD kConnectedScope = 1;

std::optional<WIN32_FIND_DATAA> FindFirst(const std::string& path) {
    WIN32_FIND_DATAA found;
    const win32::Search search(FindFirstFileA(path.c_str(), &found));
    if (!search) return std::nullopt;
    return found;
}

// Connects the network resource that holds `path`. False when it cannot be told or connected.
bool ConnectNetworkPath(const std::string& path, HWND owner) {
    std::string remote = path;
    NETRESOURCEA wanted{};
    wanted.dwType = RESOURCETYPE_DISK;
    wanted.lpRemoteName = remote.data();
    alignas(NETRESOURCEA) char answer[kResourceInfoSize] = {};
    DWORD size = sizeof answer;
    char* system_part = nullptr;
    if (WNetGetResourceInformationA(&wanted, answer, &size, &system_part) != NO_ERROR) return false;

    // The system part is what follows the resource, and the same text may also stand earlier in the path.
    std::string resource = path;
    if (system_part && *system_part) {
        const size_t at = resource.rfind(system_part);
        if (at != std::string::npos) resource.resize(at);
    }
    const auto* info = reinterpret_cast<const NETRESOURCEA*>(answer);
    if (info->dwScope == kConnectedScope) return true;

    NETRESOURCEA connection{};
    connection.dwType = RESOURCETYPE_DISK;
    connection.lpRemoteName = resource.data();
    return WNetAddConnection3A(owner, &connection, nullptr, nullptr, CONNECT_INTERACTIVE) == NO_ERROR;
}

}  // namespace

int AppendPath(std::string& path, const std::string& name) {
    if (path.size() <= 1) return 0;
    path = win32::AppendPathPart(path, name);
    return 1;
}

int DirectoryExists(const std::string& path, Network network, HWND owner) {
    if (path.size() <= 1) return 0;
    if (path.starts_with("\\\\") && network == Network::Connect && !ConnectNetworkPath(path, owner)) return 0;
    if ((path.size() == 3 && path[1] == ':' && path[2] == '\\') || (path.size() == 2 && path[1] == ':')) return 1;
    std::string searched = path;
    if (win32::EndsWithBackslash(searched)) searched.pop_back();
    const auto found = FindFirst(searched);
    return found && (found->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
}

int IsDirectoryEmpty(const std::string& folder) { return win32::ListFolder(folder).empty() ? 1 : 0; }

int FileExists(const std::string& path) { return FindFirst(path) ? 1 : 0; }

int MakeUniqueFileName(const std::string& base, std::string& result) {
    result = base;
    if (!FileExists(base)) return 1;
    const size_t dot = base.rfind('.');
    const std::string stem = base.substr(0, dot);
    const std::string extension = dot == std::string::npos ? "" : base.substr(dot);
    result = win32::Format("%s%d%s", stem.c_str(), 0, extension.c_str());
    for (int number = 1; FileExists(result); ++number) {
        if (number > 10000) return 0;
        result = win32::Format("%s%02d%s", stem.c_str(), number, extension.c_str());
    }
    return 1;
}

DWORD CreateDirectoryTree(const std::string& path) {
    if (path.empty()) return 1;
    return win32::CreateFolderChain(path);
}

}  // namespace upgrade
