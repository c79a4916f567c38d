// Connections that only take room: a peer that is of no use either way (we
// want nothing it has and it asks for nothing, or it was unchoked and sends
// no request) holds one of the session's few connection slots, and enough
// of them keep every honest player out (libtorrent refuses a connection once
// the limit is reached, and drops such peers only after many minutes). When
// the connections come near the limit, peers idle for a while are closed,
// longest idle first, so that room is always left for a newcomer. A peer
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
  // The session's connection limit (libtorrent's connections_limit), from any thread.
  void SetConnectionLimit(int limit);

 private:
  std::shared_ptr<GuardedPeers> peers_;
};

}  // namespace dlbt::internal
