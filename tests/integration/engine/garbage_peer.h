// A BitTorrent peer on 127.0.0.1 with a bad disk: it answers the plain
// handshake for any torrent, claims every piece, unchokes at once and answers
// each block request with bytes that are not the torrent's. Connections that
// do not start with a plain handshake (an encrypted one) are closed, so the
// engine falls back to the plain one.
#pragma once

#include <atomic>
#include <cstdint>

#include "loopback_server.h"

namespace swarm {

class GarbagePeer : public LoopbackServer {
 public:
  explicit GarbagePeer(int pieces) : pieces_(pieces) {}
  ~GarbagePeer() override;
  int handshakes() const { return handshakes_; }  // plain handshakes answered
  std::uint64_t blocksSent() const { return blocks_; }

 private:
  void Serve(int fd) override;
  int pieces_;
  std::atomic<int> handshakes_{0};
  std::atomic<std::uint64_t> blocks_{0};
};

}  // namespace swarm
