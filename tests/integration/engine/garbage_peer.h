// A BitTorrent peer on 127.0.0.1 with a bad disk: it answers the plain
// handshake for any torrent, claims every piece, unchokes at once and answers
// each block request with bytes that are not the torrent's. Connections that
// do not start with a plain handshake (an encrypted one) are closed, so the
// engine falls back to the plain one.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace swarm {

class GarbagePeer {
 public:
  explicit GarbagePeer(int pieces) : pieces_(pieces) {}
  ~GarbagePeer();
  bool Start();
  int port() const { return port_; }
  int handshakes() const { return handshakes_; }  // plain handshakes answered
  std::uint64_t blocksSent() const { return blocks_; }

 private:
  void Serve(int fd);
  int pieces_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> handshakes_{0};
  std::atomic<std::uint64_t> blocks_{0};
  std::thread acceptor_;
  std::vector<std::thread> workers_;
};

}  // namespace swarm
