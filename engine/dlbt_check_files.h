// Whether a task's files must be checked in full before it starts, decided
// as libtorrent's own storages decide it.
#pragma once

#include "dlbt_file_table.h"

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/bitfield.hpp>
#include <libtorrent/download_priority.hpp>

namespace dlbt::internal {

// What the decision needs of the resume data, copied: the caller's data is
// not kept until the check runs.
struct ClaimedPieces {
  ClaimedPieces() = default;
  explicit ClaimedPieces(const lt::add_torrent_params* resume);
  bool any = false;  // the resume data claims anything on disk
  lt::typed_bitfield<lt::piece_index_t> have;
};

// no_error when the resume data's pieces are all in files that exist, or
// when there is no resume data and no file holds anything yet;
// need_full_check otherwise. Also creates the torrent's empty files.
lt::status_t CheckFiles(FileTable& files, const ClaimedPieces& claimed,
                        const lt::aux::vector<lt::download_priority_t, lt::file_index_t>& priorities);

}  // namespace dlbt::internal
