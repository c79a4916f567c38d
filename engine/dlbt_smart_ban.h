// Smart ban beside mirrors. libtorrent's smart ban remembers the blocks of a
// piece that failed the hash check and, once the piece passes, bans the peer
// whose block differed. It names each block's sender by its address alone and
// takes the first peer of the peer list there; a mirror is no peer of that
// list. So when a mirror and a peer share an address (the operator's seeder
// and mirror on one machine, as a small deployment runs them), the mirror's
// bad blocks are pinned on the seeder, which is banned for them and, never
// dialling out, stays away. Here the smart ban sees only the failed pieces
// that no mirror had a share in. A mirror's bad data is judged by the pieces
// it failed (libtorrent) and set aside by the module (dlbt_statistics.cpp);
// the peers of such a piece are still put on parole by libtorrent, which bans
// one that then fails a piece alone.
#pragma once

#include <libtorrent/extensions.hpp>
#include <libtorrent/torrent_handle.hpp>

#include <memory>

namespace dlbt::internal {

namespace lt = libtorrent;

// For lt::session::add_extension: one per torrent.
std::shared_ptr<lt::torrent_plugin> CreateSmartBan(lt::torrent_handle const& h, lt::client_data_t data);

}  // namespace dlbt::internal
