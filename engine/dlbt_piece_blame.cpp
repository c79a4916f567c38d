// Who sent each piece in flight, and libtorrent's blame corrected by it.

#include "dlbt_piece_blame.h"

#include <libtorrent/extensions/smart_ban.hpp>
#include <libtorrent/peer_connection.hpp>
#include <libtorrent/peer_connection_handle.hpp>
#include <libtorrent/peer_request.hpp>
#include <libtorrent/torrent_peer.hpp>

#include <algorithm>
#include <map>
#include <vector>

namespace dlbt::internal {

namespace {

// Who sent blocks of a piece since it was last checked.
struct PieceSenders {
  bool mirror = false;
  std::vector<lt::peer_connection_handle> peers;
};

// Of every piece in flight. Network thread only.
using Senders = std::map<lt::piece_index_t, PieceSenders>;

class BlockSenders final : public lt::peer_plugin {
 public:
  BlockSenders(std::shared_ptr<Senders> senders, lt::peer_connection_handle h)
      : senders_(std::move(senders)), conn_(std::move(h)), mirror_(conn_.type() != lt::connection_type::bittorrent) {}
  bool on_piece(lt::peer_request const& r, lt::span<char const>) override {
    PieceSenders& s = (*senders_)[r.piece];
    if (mirror_)
      s.mirror = true;
    else if (std::find(s.peers.begin(), s.peers.end(), conn_) == s.peers.end())
      s.peers.push_back(conn_);
    return false;
  }

 private:
  std::shared_ptr<Senders> senders_;
  lt::peer_connection_handle conn_;
  bool mirror_;
};

// libtorrent's trust points (torrent_peer::trust_points): two taken per
// failed piece, before which its plugins hear of the failure; one given per
// good piece, after which they hear of it.
constexpr int kTrustPerFailedPiece = 2;
constexpr int kMostTrust = 7;      // the most the field holds
constexpr int kWrappedTrust = -8;  // 8 stored there; libtorrent itself goes no lower than -7

class PieceBlame final : public lt::torrent_plugin {
 public:
  explicit PieceBlame(std::shared_ptr<lt::torrent_plugin> smartBan)
      : smartBan_(std::move(smartBan)), senders_(std::make_shared<Senders>()) {}

  std::shared_ptr<lt::peer_plugin> new_connection(lt::peer_connection_handle const& h) override {
    return std::make_shared<BlockSenders>(senders_, h);
  }

  void on_piece_failed(lt::piece_index_t piece) override {
    const PieceSenders s = Take(piece);
    if (!s.mirror) {
      smartBan_->on_piece_failed(piece);
      return;
    }
    // The trust libtorrent is about to take, given back beforehand.
    ForEachPeer(s, [](lt::torrent_peer& p) {
      p.trust_points = std::min(kMostTrust, Trust(p) + kTrustPerFailedPiece);
    });
  }

  void on_piece_pass(lt::piece_index_t piece) override {
    ForEachPeer(Take(piece), [](lt::torrent_peer& p) { p.trust_points = Trust(p); });
    smartBan_->on_piece_pass(piece);
  }

 private:
  static int Trust(const lt::torrent_peer& p) {
    return p.trust_points == kWrappedTrust ? kMostTrust : static_cast<int>(p.trust_points);
  }

  template <class F>
  static void ForEachPeer(const PieceSenders& s, F&& f) {
    for (const auto& h : s.peers) {
      auto c = h.native_handle();
      if (lt::torrent_peer* p = c ? c->peer_info_struct() : nullptr) f(*p);
    }
  }

  PieceSenders Take(lt::piece_index_t piece) {
    PieceSenders s;
    if (auto it = senders_->find(piece); it != senders_->end()) {
      s = std::move(it->second);
      senders_->erase(it);
    }
    return s;
  }

  std::shared_ptr<lt::torrent_plugin> smartBan_;
  std::shared_ptr<Senders> senders_;
};

}  // namespace

std::shared_ptr<lt::torrent_plugin> CreatePieceBlame(lt::torrent_handle const& h, lt::client_data_t data) {
  auto smartBan = lt::create_smart_ban_plugin(h, data);
  if (!smartBan) return {};
  return std::make_shared<PieceBlame>(std::move(smartBan));
}

}  // namespace dlbt::internal
