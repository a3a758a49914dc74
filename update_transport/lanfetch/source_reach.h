#pragma once

#include <functional>
#include <string>

#include "update_transport/lanfetch/host.h"
#include "update_transport/lanfetch/lanfetch.h"

namespace transport {

// The calls that reach out to the network.
struct Network {
    std::function<DWORD(const std::string& path)> attributes;
    // A null login or password means the current user's. Any answer but SESC_NO_CONNECTION ends the search.
    std::function<SescResult(const std::string& remote, const char* login, const char* password)> connect;
};

// Makes `folder` reachable. Unless it already is, connects to it or to the nearest level above it: at each level
// first as the entry's user, then as the current one.
SescResult ReachSource(const std::string& folder, const CHost& host, const Network& network);

// Network::connect as Windows does it.
SescResult AddConnection(const std::string& remote, const char* login, const char* password);

}  // namespace transport
