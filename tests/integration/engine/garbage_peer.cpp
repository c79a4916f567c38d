#include "garbage_peer.h"
#include "peer_wire.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace swarm {

GarbagePeer::~GarbagePeer() { Stop(); }

namespace {

// Reads exactly n bytes; false when the other side went away or on stop.
bool ReadExactly(int fd, char* p, size_t n, const std::atomic<bool>& stop) {
  while (n > 0) {
    pollfd pf{fd, POLLIN, 0};
    if (stop) return false;
    if (poll(&pf, 1, 100) <= 0) continue;
    ssize_t r = recv(fd, p, n, 0);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

}  // namespace

void GarbagePeer::Serve(int fd) {
  char hs[68];
  if (!ReadExactly(fd, hs, 1, stop_) || hs[0] != 19 || !ReadExactly(fd, hs + 1, 67, stop_) ||
      std::memcmp(hs + 1, "BitTorrent protocol", 19) != 0) {
    close(fd);
    return;
  }
  ++handshakes_;
  std::string reply(hs, 28);                           // protocol name, then no extensions
  std::memset(&reply[20], 0, 8);
  reply.append(hs + 28, 20);                           // the info-hash asked for
  reply += "-GP0001-" + std::string(12, 'g');          // peer id
  std::string bits(static_cast<size_t>((pieces_ + 7) / 8), '\0');
  for (int i = 0; i < pieces_; ++i) bits[static_cast<size_t>(i / 8)] |= static_cast<char>(0x80 >> (i % 8));
  bool ok = SendAll(fd, reply + Message(5, bits) + Message(1, ""));
  while (ok && !stop_) {
    char head[4];
    if (!ReadExactly(fd, head, 4, stop_)) break;
    const std::uint32_t len = FromBe32(head);
    if (len == 0) continue;  // keep-alive
    if (len > 1 << 20) break;
    std::string body(len, '\0');
    if (!ReadExactly(fd, &body[0], len, stop_)) break;
    if (body[0] != 6 || len != 13) continue;  // only block requests get an answer
    const std::uint32_t blockLen = FromBe32(body.data() + 9);
    if (blockLen > 1 << 17) break;
    // Wrong bytes for the block: same length, content of its own.
    std::string block(blockLen, '\0');
    for (std::uint32_t i = 0; i < blockLen; ++i) block[i] = static_cast<char>((i * 31u + 7u) & 0xFF);
    ok = SendAll(fd, Message(7, body.substr(1, 8) + block));
    ++blocks_;
  }
  close(fd);
}

}  // namespace swarm
