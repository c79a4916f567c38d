// Hashes of pieces read back from the files: the whole piece in one read per
// file it spans, hashed on the calling thread (a hashing thread).
#pragma once

#include "dlbt_file_table.h"

#include <libtorrent/sha1_hash.hpp>
#include <libtorrent/span.hpp>

namespace dlbt::internal {

// The piece's SHA-1 when `v1`, and the SHA-256 of each of its 16 KiB blocks
// into `blockHashes` (empty for a torrent without v2 data).
lt::sha1_hash HashPiece(FileTable& files, lt::piece_index_t piece, bool v1, lt::span<lt::sha256_hash> blockHashes,
                        lt::storage_error& error);

// The SHA-256 of the v2 block at `offset` of the piece.
lt::sha256_hash HashBlock(FileTable& files, lt::piece_index_t piece, int offset, lt::storage_error& error);

}  // namespace dlbt::internal
