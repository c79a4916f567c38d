#include "platform/name_lookup.h"

#include <algorithm>

// The resolver's calls are the same on every system; their headers, and
// what must happen before the first call, are the system's own.
#include "platform/system/sockets.h"

namespace kvdl::platform {

bool IsNumericAddress(const std::string& text) {
  unsigned char buffer[sizeof(struct in6_addr)];
  return detail::SocketsReady() &&
         (inet_pton(AF_INET, text.c_str(), buffer) == 1 || inet_pton(AF_INET6, text.c_str(), buffer) == 1);
}

std::vector<std::string> LookUpAddresses(const std::string& name) {
  std::vector<std::string> found;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* results = nullptr;
  if (name.empty() || !detail::SocketsReady() || getaddrinfo(name.c_str(), nullptr, &hints, &results) != 0)
    return found;
  for (const addrinfo* at = results; at != nullptr; at = at->ai_next) {
    char host[NI_MAXHOST];
    if (getnameinfo(at->ai_addr, static_cast<socklen_t>(at->ai_addrlen), host, sizeof host, nullptr, 0,
                    NI_NUMERICHOST) != 0)
      continue;
    if (std::find(found.begin(), found.end(), host) == found.end()) found.emplace_back(host);
  }
  freeaddrinfo(results);
  return found;
}

}  // namespace kvdl::platform
