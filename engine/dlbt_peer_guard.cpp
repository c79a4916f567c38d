// Eviction of idle connections and of HAVE floods.

#include "dlbt_peer_guard.h"

#include <libtorrent/bitfield.hpp>
#include <libtorrent/error_code.hpp>
#include <libtorrent/operations.hpp>
#include <libtorrent/peer_connection_handle.hpp>
#include <libtorrent/peer_request.hpp>

#include <algorithm>
#include <chrono>
#include <vector>

namespace dlbt::internal {

namespace {

using Clock = std::chrono::steady_clock;

// How long a peer may be of no use before it may be closed: far longer than
// an honest peer needs between its handshake and its first INTERESTED or
// request, even across the world.
constexpr auto kIdle = std::chrono::seconds(5);

// Room for newcomers beyond the limit: a tenth of it, at least a few.
int Headroom(int limit) { return std::max(limit / 10, 4); }

// HAVE messages for pieces a peer has already announced before it is closed.
// libtorrent never sends one; other clients may repeat a few after a recheck.
constexpr int kMostRedundantHaves = 64;

// Piece indices a peer may announce that are worth remembering: libtorrent
// closes a peer that sends an index past the torrent's end.
constexpr std::uint32_t kMostPieceIndex = 1u << 24;

}  // namespace

class GuardedPeer;

// Every guarded connection of the session. Network thread only, except `limit`.
struct GuardedPeers {
  std::atomic<int> limit{0};
  std::vector<GuardedPeer*> all;
};

class GuardedPeer final : public lt::peer_plugin {
 public:
  GuardedPeer(std::shared_ptr<GuardedPeers> peers, lt::peer_connection_handle h)
      : peers_(std::move(peers)), conn_(std::move(h)), lastUseful_(Clock::now()) {
    peers_->all.push_back(this);
  }
  ~GuardedPeer() override { Leave(); }
  void on_disconnect(lt::error_code const&) override { Leave(); }

  bool on_request(lt::peer_request const&) override {
    lastRequest_ = Clock::now();
    return false;
  }
  bool on_have(lt::piece_index_t i) override {
    const auto piece = static_cast<std::uint32_t>(static_cast<int>(i));
    if (piece >= kMostPieceIndex) return false;
    if (piece >= announced_.size()) announced_.resize(piece + 1, false);
    if (!allAnnounced_ && !announced_[piece]) {
      announced_[piece] = true;
      return false;
    }
    if (++redundantHaves_ > kMostRedundantHaves) {
      conn_.disconnect(lt::errors::invalid_have, lt::operation_t::bittorrent);
      return true;
    }
    return true;  // nothing for libtorrent or the other plugins to do
  }
  bool on_bitfield(lt::bitfield const& bits) override {
    announced_.assign(static_cast<size_t>(std::min<std::uint32_t>(static_cast<std::uint32_t>(bits.size()),
                                                                  kMostPieceIndex)),
                      false);
    for (size_t k = 0; k < announced_.size(); ++k) announced_[k] = bits.get_bit(static_cast<int>(k));
    return false;
  }
  // A piece it lost (lt_donthave) may be announced again.
  bool on_dont_have(lt::piece_index_t i) override {
    const auto piece = static_cast<std::uint32_t>(static_cast<int>(i));
    if (piece < announced_.size()) announced_[piece] = false;
    return false;
  }
  bool on_have_all() override {
    allAnnounced_ = true;
    return false;
  }

  // Once a second. libtorrent unchokes peers that want nothing too, and a
  // player that asks while its few upload slots are so taken waits for the
  // next unchoke round (15 s): such a peer gives its slot back, and a waiting
  // player takes a free one.
  void tick() override {
    if (Useful()) lastUseful_ = Clock::now();
    if (!conn_.is_choked() && !conn_.is_peer_interested() && !conn_.ignore_unchoke_slots())
      conn_.choke_this_peer();
    else if (conn_.is_choked() && conn_.is_peer_interested())
      conn_.maybe_unchoke_this_peer();
  }

  // Of use to either side: we want something it has; it waits for our
  // unchoke, or asks for blocks once unchoked.
  bool Useful() const {
    if (conn_.is_connecting() || conn_.in_handshake() || conn_.is_interesting()) return true;
    if (!conn_.is_peer_interested()) return false;
    return conn_.is_choked() || Clock::now() - lastRequest_ < kIdle;
  }
  bool Idle(Clock::time_point now) const {
    return !conn_.is_disconnecting() && now - lastUseful_ >= kIdle && !Useful();
  }
  Clock::time_point lastUseful() const { return lastUseful_; }
  void Evict() { conn_.disconnect(lt::errors::timed_out_no_interest, lt::operation_t::bittorrent); }

 private:
  void Leave() {
    if (!joined_) return;
    peers_->all.erase(std::remove(peers_->all.begin(), peers_->all.end(), this), peers_->all.end());
    joined_ = false;
  }

  std::shared_ptr<GuardedPeers> peers_;
  lt::peer_connection_handle conn_;
  bool joined_ = true;
  Clock::time_point lastUseful_;
  Clock::time_point lastRequest_{};
  std::vector<bool> announced_;
  bool allAnnounced_ = false;
  int redundantHaves_ = 0;
};

namespace {

class GuardedTorrent final : public lt::torrent_plugin {
 public:
  explicit GuardedTorrent(std::shared_ptr<GuardedPeers> peers) : peers_(std::move(peers)) {}
  std::shared_ptr<lt::peer_plugin> new_connection(lt::peer_connection_handle const& h) override {
    if (h.type() != lt::connection_type::bittorrent) return {};
    return std::make_shared<GuardedPeer>(peers_, h);
  }
  // Once a second: above the limit, the longest idle peers make room.
  void tick() override {
    const int limit = peers_->limit;
    if (limit <= 0) return;
    int over = static_cast<int>(peers_->all.size()) - limit;
    if (over <= 0) return;
    const auto now = Clock::now();
    std::vector<GuardedPeer*> idle;
    for (GuardedPeer* p : peers_->all)
      if (p->Idle(now)) idle.push_back(p);
    std::sort(idle.begin(), idle.end(), [](auto* a, auto* b) { return a->lastUseful() < b->lastUseful(); });
    for (GuardedPeer* p : idle) {
      if (over-- <= 0) break;
      p->Evict();
    }
  }

 private:
  std::shared_ptr<GuardedPeers> peers_;
};

}  // namespace

PeerGuard::PeerGuard(int connectionLimit) : peers_(std::make_shared<GuardedPeers>()) {
  SetConnectionLimit(connectionLimit);
}

std::shared_ptr<lt::torrent_plugin> PeerGuard::new_torrent(lt::torrent_handle const&, lt::client_data_t) {
  return std::make_shared<GuardedTorrent>(peers_);
}

void PeerGuard::SetConnectionLimit(int limit) { peers_->limit = limit; }

int PeerGuard::SocketLimit(int connectionLimit) {
  return connectionLimit <= 0 ? connectionLimit : connectionLimit + Headroom(connectionLimit);
}

}  // namespace dlbt::internal
