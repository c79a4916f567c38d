// The one port every listen socket of the session shares.
#pragma once

#include <string>

namespace dlbt::internal {

// A port that is free for TCP and UDP on `address` (IPv4), and on "::" too
// when `address` is the IPv4 wildcard; 0 when none was found.
//
// Why: given port 0, libtorrent binds a separate free port on every interface
// address it expands "0.0.0.0" to, and tells its peers (in the handshake, and
// so through peer exchange) the loopback socket's. Peers off this machine then
// connect to a port nobody listens on. Picking one port before the session
// starts, and listening on it everywhere, gives every socket the same port.
unsigned short FreePortOnEveryInterface(const std::string& address);

}  // namespace dlbt::internal
