// Connections that only take room: a peer that is of no use either way (we
// want nothing it has and it asks for nothing, or it was unchoked and sends
// no request) holds one of the session's connection slots, and enough of
// them keep every honest player out (libtorrent refuses a connection once its
// limit is reached, and drops such peers only after many minutes). So
// libtorrent is given room beyond the player's limit (SocketLimit), a
// newcomer is let in at once, and while the connections are above the limit
// the peers idle for a while are closed, longest idle first, until room is
// free again. A peer that wants nothing gives back its upload slot. A peer
// that floods HAVE messages for pieces it already announced only costs the
// network thread: it is closed.
#pragma once

#include <libtorrent/extensions.hpp>

#include <atomic>
#include <memory>

namespace dlbt::internal {

namespace lt = libtorrent;

struct GuardedPeers;

class PeerGuard final : public lt::plugin {
 public:
  explicit PeerGuard(int connectionLimit);
  std::shared_ptr<lt::torrent_plugin> new_torrent(lt::torrent_handle const&, lt::client_data_t) override;
  // The player's connection limit, from any thread.
  void SetConnectionLimit(int limit);
  // libtorrent's connections_limit for that limit: with room for newcomers.
  static int SocketLimit(int connectionLimit);

 private:
  std::shared_ptr<GuardedPeers> peers_;
};

}  // namespace dlbt::internal
