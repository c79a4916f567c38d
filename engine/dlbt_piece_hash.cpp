// Piece and block hashes for libtorrent's checks.

#include "dlbt_piece_hash.h"

#include <libtorrent/hasher.hpp>

#include <algorithm>
#include <vector>

namespace dlbt::internal {
namespace {

constexpr int kBlock = lt::default_block_size;

// Reused by each hashing thread: no allocation per piece.
char* PieceBuffer(int size) {
  thread_local std::vector<char> buffer;
  if (static_cast<int>(buffer.size()) < size) buffer.resize(static_cast<std::size_t>(size));
  return buffer.data();
}

}  // namespace

lt::sha1_hash HashPiece(FileTable& files, lt::piece_index_t piece, bool v1, lt::span<lt::sha256_hash> blockHashes,
                        lt::storage_error& error) {
  const lt::file_storage& fs = files.Files();
  // v2 pieces end with their file, v1 pieces run on: read the longer of both.
  const int v1Size = v1 ? fs.piece_size(piece) : 0;
  const int v2Size = blockHashes.empty() ? 0 : fs.piece_size2(piece);
  const int size = std::max(v1Size, v2Size);
  char* data = PieceBuffer(size);
  error = files.Read(piece, 0, data, size);
  if (error) return {};
  for (int i = 0; i < static_cast<int>(blockHashes.size()); ++i) {
    const int begin = i * kBlock;
    if (begin >= v2Size) break;
    blockHashes[i] = lt::hasher256(data + begin, std::min(kBlock, v2Size - begin)).final();
  }
  return v1 ? lt::hasher(data, v1Size).final() : lt::sha1_hash();
}

lt::sha256_hash HashBlock(FileTable& files, lt::piece_index_t piece, int offset, lt::storage_error& error) {
  const int size = std::min(kBlock, files.Files().piece_size2(piece) - offset);
  char* data = PieceBuffer(size);
  error = files.Read(piece, offset, data, size);
  return error ? lt::sha256_hash() : lt::hasher256(data, size).final();
}

}  // namespace dlbt::internal
