// A hostile BitTorrent peer on a loopback address of its own, speaking the
// protocol by hand (with the fast extension) to a seeder: it asks for a block
// at an invalid offset of every piece once unchoked, or claims every piece
// but the last and gives nothing, or floods HAVE messages for a piece it has
// already announced, or holds many connections open and says nothing.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace swarm {

enum class Attack { kInvalidOffsets, kAllButOneBitfield, kRedundantHaves, kIdleConnections };

class HostilePeer {
 public:
  HostilePeer(Attack attack, const std::string& torrent, const std::string& from);
  HostilePeer(const HostilePeer&) = delete;
  HostilePeer& operator=(const HostilePeer&) = delete;
  ~HostilePeer();
  // Connects (kIdleConnections: `connections` times) to the seeder and
  // starts the attack; the number of handshakes the seeder answered.
  int Start(const std::string& address, int port, int connections = 1);
  // Connections the seeder closed after its handshake.
  int closedBySeeder() const { return closed_; }

 private:
  struct Connection {
    int fd = -1;
    std::string in, out;
    bool asked = false;
  };
  std::string Opening() const;
  void Run();
  void Read(Connection& c);
  void Write(Connection& c);

  Attack attack_;
  std::string infoHash_, from_;
  int pieces_ = 0, pieceLength_ = 0, lastPieceLength_ = 0;
  std::vector<Connection> connections_;
  std::atomic<bool> stop_{false};
  std::atomic<int> closed_{0};
  std::thread thread_;
};

}  // namespace swarm
