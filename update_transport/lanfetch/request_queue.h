#pragma once

#include <windows.h>

#include <list>
#include <optional>
#include <string>
#include <string_view>

#include "update_transport/lanfetch/lanfetch.h"
#include "win32/boundary.h"

namespace transport {

// The session keeps no more of any path that it is given.
inline std::string CutPath(std::string_view path) { return std::string(path.substr(0, MAX_PATH - 1)); }

struct SescRequest {
    DWORD id;
    std::string name;
    std::string destination_folder;
};

// The downloads that have not begun. Its owner guards it, under the same lock as the state that depends on it.
class CSescQueue {
public:
    SescResult Push(std::string_view name, DWORD id, std::string_view destination_folder) {
        const auto append = [&] { pending_.push_back({id, CutPath(name), CutPath(destination_folder)}); };
        return win32::NoThrow(append) ? SESC_OK : SESC_NO_MEMORY_FOR_REQUEST;
    }

    std::optional<SescRequest> Pop() {
        if (IsEmpty()) return std::nullopt;
        SescRequest request = std::move(pending_.front());
        pending_.pop_front();
        return request;
    }

    void Clear() { pending_.clear(); }
    bool IsEmpty() const { return pending_.empty(); }

private:
    std::list<SescRequest> pending_;
};

}  // namespace transport
