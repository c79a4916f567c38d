#include "hostile_peer.h"

#include "peer_wire.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <libtorrent/torrent_info.hpp>

#include <cerrno>
#include <cstdio>

namespace swarm {

namespace {

constexpr char kUnchoke = 1, kInterested = 2, kHave = 4, kBitfield = 5, kRequest = 6, kHaveNone = 0x0F;
constexpr std::uint32_t kBlock = 16 * 1024;
// HAVE messages queued at once while flooding.
constexpr int kFloodBatch = 4096;

}  // namespace

HostilePeer::HostilePeer(Attack attack, const std::string& torrent, const std::string& from)
    : attack_(attack), from_(from) {
  const lt::torrent_info info(torrent);
  infoHash_ = info.info_hashes().v1.to_string();
  pieces_ = info.num_pieces();
  pieceLength_ = info.piece_length();
  lastPieceLength_ = info.piece_size(info.last_piece());
}

HostilePeer::~HostilePeer() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  for (auto& c : connections_)
    if (c.fd >= 0) close(c.fd);
}

// What it says after the handshake: what it holds, and whether it wants anything.
std::string HostilePeer::Opening() const {
  switch (attack_) {
    case Attack::kInvalidOffsets:
      return Message(kHaveNone, "") + Message(kInterested, "");
    case Attack::kAllButOneBitfield: {
      std::string bits(static_cast<size_t>((pieces_ + 7) / 8), '\0');
      for (int i = 0; i < pieces_ - 1; ++i) bits[static_cast<size_t>(i / 8)] |= static_cast<char>(0x80 >> (i % 8));
      return Message(kBitfield, bits) + Message(kInterested, "");
    }
    case Attack::kRedundantHaves:
      return Message(kHaveNone, "") + Message(kHave, Be32(0));
    case Attack::kIdleConnections:
      return Message(kHaveNone, "");
  }
  return {};
}

int HostilePeer::Start(const std::string& address, int port, int connections) {
  sockaddr_in to{}, own{};
  to.sin_family = own.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  inet_pton(AF_INET, address.c_str(), &to.sin_addr);
  inet_pton(AF_INET, from_.c_str(), &own.sin_addr);
  for (int n = 0; n < connections; ++n) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) break;
    timeval timeout{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string reserved(8, '\0');
    reserved[7] = 0x04;  // the fast extension
    char id[21];
    std::snprintf(id, sizeof id, "-HP0001-%012d", n);
    char handshake[68];
    if (bind(fd, reinterpret_cast<sockaddr*>(&own), sizeof own) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 ||
        !SendAll(fd, std::string("\x13" "BitTorrent protocol") + reserved + infoHash_ + id) ||
        !ReadExactly(fd, handshake, sizeof handshake) || !SendAll(fd, Opening())) {
      close(fd);
      continue;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    connections_.push_back({fd, {}, {}, false});
  }
  thread_ = std::thread([this] { Run(); });
  return static_cast<int>(connections_.size());
}

void HostilePeer::Run() {
  std::vector<pollfd> polled;
  while (!stop_) {
    polled.clear();
    for (auto& c : connections_) {
      const bool writes = !c.out.empty() || (attack_ == Attack::kRedundantHaves);
      polled.push_back({c.fd, static_cast<short>(c.fd < 0 ? 0 : POLLIN | (writes ? POLLOUT : 0)), 0});
    }
    if (poll(polled.data(), polled.size(), 100) <= 0) continue;
    for (size_t i = 0; i < polled.size(); ++i) {
      Connection& c = connections_[i];
      if (c.fd >= 0 && (polled[i].revents & (POLLIN | POLLHUP | POLLERR))) Read(c);
      if (c.fd >= 0 && (polled[i].revents & POLLOUT)) Write(c);
    }
  }
}

void HostilePeer::Read(Connection& c) {
  char buffer[64 * 1024];
  const ssize_t r = recv(c.fd, buffer, sizeof buffer, 0);
  if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  if (r <= 0) {
    close(c.fd);
    c.fd = -1;
    ++closed_;
    return;
  }
  c.in.append(buffer, static_cast<size_t>(r));
  while (c.in.size() >= 4) {
    const std::uint32_t length = FromBe32(c.in.data());
    if (c.in.size() < 4 + length) break;
    const bool unchoked = length >= 1 && c.in[4] == kUnchoke;
    c.in.erase(0, 4 + length);
    // Once unchoked: a block past the end of every piece (its offset is the piece's length).
    if (unchoked && attack_ == Attack::kInvalidOffsets && !c.asked) {
      c.asked = true;
      for (int piece = 0; piece < pieces_; ++piece) {
        const int length = piece == pieces_ - 1 ? lastPieceLength_ : pieceLength_;
        c.out += Message(kRequest, Be32(static_cast<std::uint32_t>(piece)) +
                                       Be32(static_cast<std::uint32_t>(length)) + Be32(kBlock));
      }
    }
  }
}

void HostilePeer::Write(Connection& c) {
  if (c.out.empty() && attack_ == Attack::kRedundantHaves)
    for (int n = 0; n < kFloodBatch; ++n) c.out += Message(kHave, Be32(0));
  const ssize_t w = send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
  if (w > 0) c.out.erase(0, static_cast<size_t>(w));
  if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
    close(c.fd);
    c.fd = -1;
    ++closed_;
  }
}

}  // namespace swarm
