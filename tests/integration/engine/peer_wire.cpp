/*
 * Builds and parses length-prefixed frames in network byte order, and moves whole buffers over a
 * socket by looping over partial transfers.
 */
#include "peer_wire.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstring>

namespace swarm {

std::string Be32(std::uint32_t v) {
  v = htonl(v);
  return std::string(reinterpret_cast<const char*>(&v), 4);
}

std::uint32_t FromBe32(const char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return ntohl(v);
}

// The length counts the id byte too: a 4-byte body gives 5, an empty one 1.
std::string Message(char id, const std::string& body) { return Be32(static_cast<std::uint32_t>(body.size() + 1)) + id + body; }

bool SendAll(int fd, const std::string& s) {
  size_t off = 0;
  while (off < s.size()) {
    ssize_t w = send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
    if (w <= 0) return false;
    off += static_cast<size_t>(w);
  }
  return true;
}

bool ReadExactly(int fd, char* p, size_t n) {
  while (n > 0) {
    const ssize_t r = recv(fd, p, n, 0);
    // Zero means the peer closed the connection.
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

}  // namespace swarm
