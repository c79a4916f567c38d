// Blame for pieces that fail the hash check, kept on the source that sent
// the bad data. libtorrent blames in two ways, and both can pin a mirror's
// bad data on an honest peer, such as the operator's seeder, which is then
// banned and, never dialling out, stays away:
// - its smart ban remembers the blocks of a failed piece and, once the piece
//   passes, bans the sender of a block that differed. It names each sender
//   by address and takes the first peer of the peer list there, and a mirror
//   is no peer of that list: a mirror on the seeder's host (one machine
//   serving both, as a small deployment runs them) has its bad blocks pinned
//   on the seeder.
// - every peer of a failed piece loses two trust points and is banned at -7.
//   The field holds -8 to 7, and a peer's eighth good piece in a row stores 8
//   in it: the most trusted peer wraps to -8 and is banned for the next
//   failed piece it had any share in.
// So a failed piece that a mirror had a share in costs the peers of it
// nothing and the smart ban never sees it (the mirror is judged by the pieces
// it failed, by libtorrent, and set aside by the module, dlbt_statistics.cpp;
// the peers still go on parole, where one that fails a piece alone is
// banned), and trust that wrapped is put back at the top.
#pragma once

#include <libtorrent/extensions.hpp>
#include <libtorrent/torrent_handle.hpp>

#include <memory>

namespace dlbt::internal {

namespace lt = libtorrent;

// For lt::session::add_extension: one per torrent, with libtorrent's smart
// ban inside.
std::shared_ptr<lt::torrent_plugin> CreatePieceBlame(lt::torrent_handle const& h, lt::client_data_t data);

}  // namespace dlbt::internal
