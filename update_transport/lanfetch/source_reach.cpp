#include "update_transport/lanfetch/source_reach.h"

#include <winnetwk.h>

#include "win32/text.h"

namespace transport {
namespace {

// "C:\" keeps its backslash.
constexpr size_t kRootLength = 3;

// Up to and including the last separator; empty when there is none.
std::string ThroughLastSeparator(const std::string& path) { return path.substr(0, win32::FindLast(path, "\\/") + 1); }

std::string WithoutLastComponent(const std::string& path) {
    const bool has_drive = path.size() >= 2 && path[1] == ':';
    return has_drive ? path.substr(0, 2) + '\\' + ThroughLastSeparator(path.substr(2)) : ThroughLastSeparator(path);
}

const char* NullIfEmpty(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

}  // namespace

SescResult ReachSource(const std::string& folder, const CHost& host, const Network& network) {
    if (folder.empty()) return SESC_BAD_SOURCE_FOLDER;
    if (const DWORD attributes = network.attributes(folder); attributes != INVALID_FILE_ATTRIBUTES) {
        return attributes & FILE_ATTRIBUTE_DIRECTORY ? SESC_OK : SESC_BAD_SOURCE_FOLDER;
    }
    if (folder.size() > MAX_PATH) return SESC_BAD_SOURCE_FOLDER;

    for (std::string remote = folder;;) {
        if (remote.size() > kRootLength && ThroughLastSeparator(remote) == remote) remote.pop_back();
        SescResult result = network.connect(remote, NullIfEmpty(host.login), NullIfEmpty(host.password));
        if (result == SESC_NO_CONNECTION) result = network.connect(remote, nullptr, nullptr);
        if (result != SESC_NO_CONNECTION) return result;

        std::string above = WithoutLastComponent(remote);
        if (above.size() >= remote.size()) return SESC_NO_CONNECTION;
        remote = std::move(above);
    }
}

SescResult AddConnection(const std::string& remote, const char* login, const char* password) {
    NETRESOURCEA resource{};
    resource.dwType = RESOURCETYPE_ANY;
    resource.lpRemoteName = const_cast<char*>(remote.c_str());
    return WNetAddConnection2A(&resource, password, login, 0) == NO_ERROR ? SESC_OK : SESC_NO_CONNECTION;
}

}  // namespace transport
