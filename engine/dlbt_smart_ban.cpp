// libtorrent's smart ban, kept away from the pieces a mirror had a share in.

#include "dlbt_smart_ban.h"

#include <libtorrent/extensions/smart_ban.hpp>
#include <libtorrent/peer_connection_handle.hpp>
#include <libtorrent/peer_request.hpp>

#include <set>

namespace dlbt::internal {

namespace {

// Pieces a mirror sent a block of since the piece was last checked. Network
// thread only.
using MirrorPieces = std::set<lt::piece_index_t>;

class MirrorBlocks final : public lt::peer_plugin {
 public:
  explicit MirrorBlocks(std::shared_ptr<MirrorPieces> pieces) : pieces_(std::move(pieces)) {}
  bool on_piece(lt::peer_request const& r, lt::span<char const>) override {
    // Marks the piece on its first block; later blocks of the same piece leave the set as it is.
    pieces_->insert(r.piece);
    // False lets libtorrent go on to process the block as usual; true would claim it for this
    // plugin.
    return false;
  }

 private:
  std::shared_ptr<MirrorPieces> pieces_;
};

class SmartBanBesideMirrors final : public lt::torrent_plugin {
 public:
  explicit SmartBanBesideMirrors(std::shared_ptr<lt::torrent_plugin> smartBan)
      : smartBan_(std::move(smartBan)), mirrorPieces_(std::make_shared<MirrorPieces>()) {}

  std::shared_ptr<lt::peer_plugin> new_connection(lt::peer_connection_handle const& h) override {
    // Ordinary peers get no watcher, so a piece that only they sent stays unmarked.
    if (h.type() == lt::connection_type::bittorrent) return {};
    return std::make_shared<MirrorBlocks>(mirrorPieces_);
  }
  void on_piece_failed(lt::piece_index_t piece) override {
    // Erasing tests and clears the mark at once: if piece 7 fails with a mirror's block, erase
    // returns 1 and the smart ban isn't told; if the retry fails on peers' blocks alone, it
    // returns 0 and is passed on.
    if (mirrorPieces_->erase(piece) == 0) smartBan_->on_piece_failed(piece);
  }
  void on_piece_pass(lt::piece_index_t piece) override {
    mirrorPieces_->erase(piece);
    // Passed on even when a mirror helped, since an earlier failure without mirrors may be waiting
    // for this comparison.
    smartBan_->on_piece_pass(piece);
  }

 private:
  std::shared_ptr<lt::torrent_plugin> smartBan_;
  std::shared_ptr<MirrorPieces> mirrorPieces_;
};

}  // namespace

std::shared_ptr<lt::torrent_plugin> CreateSmartBan(lt::torrent_handle const& h, lt::client_data_t data) {
  auto smartBan = lt::create_smart_ban_plugin(h, data);
  // The wrapper calls smartBan_ unchecked, so it is never built around null.
  if (!smartBan) return {};
  return std::make_shared<SmartBanBesideMirrors>(std::move(smartBan));
}

}  // namespace dlbt::internal
