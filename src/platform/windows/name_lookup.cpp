/*
 * Tells a numeric IPv4 or IPv6 address from a name, and asks the system resolver for a name's
 * addresses as numeric text; both start Winsock first and answer false or an empty list when that
 * fails.
 */
#include "platform/name_lookup.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>

namespace kvdl::platform {

namespace {

// Winsock must be started once before any of its calls.
bool WinsockReady() {
  static const bool ready = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ready;
}

}  // namespace

bool IsNumericAddress(const std::string& text) {
  unsigned char buffer[sizeof(IN6_ADDR)];
  return WinsockReady() &&
         (inet_pton(AF_INET, text.c_str(), buffer) == 1 || inet_pton(AF_INET6, text.c_str(), buffer) == 1);
}

std::vector<std::string> LookUpAddresses(const std::string& name) {
  std::vector<std::string> found;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // One socket type, or the resolver could list an address once for each type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* results = nullptr;
  if (name.empty() || !WinsockReady() || getaddrinfo(name.c_str(), nullptr, &hints, &results) != 0) return found;
  for (const addrinfo* at = results; at != nullptr; at = at->ai_next) {
    char host[NI_MAXHOST];
    if (getnameinfo(at->ai_addr, static_cast<socklen_t>(at->ai_addrlen), host, sizeof host, nullptr, 0,
                    NI_NUMERICHOST) != 0)
      continue;
    // Repeats are dropped by search, since sorting would lose the resolver's order of preference.
    if (std::find(found.begin(), found.end(), host) == found.end()) found.emplace_back(host);
  }
  freeaddrinfo(results);
  return found;
}

}  // namespace kvdl::platform
