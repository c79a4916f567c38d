// Initial seeding: suggestions and refusals of the operator's seeder.

#include "dlbt_initial_seeding.h"
#include "dlbt_log.h"

#include <libtorrent/bitfield.hpp>
#include <libtorrent/peer_request.hpp>
#include <libtorrent/socket.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace dlbt::internal {

namespace {

// Pieces a player is steered to (or being sent) at once: at first one to
// fetch and one queued behind it. A player that asks for more than that (its
// requests run further ahead) is handed more, up to as many suggestions as
// libtorrent keeps (max_suggest_pieces, 16).
constexpr int kHandedPerPlayer = 2;
constexpr int kMostHandedPerPlayer = 16;

// How long a player that lacks only pieces other players hold is sent to them
// before the seeder serves it such pieces itself (they may choke it, or only
// claim to hold them): once per player, counted again from each piece it gets
// from another peer, not for every piece it asks for.
constexpr auto kPatience = std::chrono::seconds(3);

// How long a new peer may take to say it is interested before the pieces
// suggested to it go back to the others: idle connections would hold them all.
constexpr auto kInterestWait = std::chrono::seconds(2);

// The longest block a peer may ask for (libtorrent's block size).
constexpr int kLongestBlock = 16 * 1024;

// Messages of the fast extension (BEP 6), and its bit in the handshake.
constexpr char kSuggestPiece = 13;
constexpr char kRejectRequest = 16;
constexpr int kFastReservedByte = 7;
constexpr char kFastReservedBit = 0x04;

void AppendBe32(std::string& m, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) m += static_cast<char>((v >> s) & 0xFF);
}

// A message of the peer protocol: length, id, then the fields as 32-bit big-endian numbers.
std::string Message(char id, std::initializer_list<std::uint32_t> fields) {
  std::string m;
  AppendBe32(m, 1 + 4 * static_cast<std::uint32_t>(fields.size()));
  m += id;
  for (std::uint32_t v : fields) AppendBe32(m, v);
  return m;
}

}  // namespace

class SeedingPeer;

// What the seeder knows of the players connected to it: which pieces each
// holds, and which it was handed. Runs on libtorrent's network thread only.
struct SeedingSwarm {
  explicit SeedingSwarm(const lt::torrent_info& t)
      : pieceLength(t.piece_length()),
        lastPieceLength(t.num_pieces() > 0 ? t.piece_size(t.last_piece()) : 0),
        holders(static_cast<size_t>(t.num_pieces())),
        handed(static_cast<size_t>(t.num_pieces())),
        sending(static_cast<size_t>(t.num_pieces())),
        freeAt(static_cast<size_t>(t.num_pieces())),
        random(std::random_device{}()) {
    for (int i = 0; i < t.num_pieces(); ++i) {
      freeAt[static_cast<size_t>(i)] = i;
      freePieces.push_back(i);
    }
  }
  int pieces() const { return static_cast<int>(holders.size()); }
  // A request the seeder may serve: a block inside one of its pieces.
  bool Valid(lt::peer_request const& r) const {
    const int piece = static_cast<int>(r.piece);
    if (piece < 0 || piece >= pieces()) return false;
    const int size = piece == pieces() - 1 ? lastPieceLength : pieceLength;
    return r.start >= 0 && r.start < size && r.length > 0 && r.length <= std::min(kLongestBlock, pieceLength) &&
           r.length <= size - r.start;
  }

  void Join(SeedingPeer& p);
  void Leave(SeedingPeer& p);
  void Gain(SeedingPeer& p, int piece);
  void Lose(SeedingPeer& p, int piece);
  void Hand(SeedingPeer& p, int piece, bool sent);
  void Unhand(SeedingPeer& p, int piece);
  int PickFor();
  void Suggest(SeedingPeer& p);
  void Refresh(int piece);

  std::atomic<bool> on{true};
  std::atomic<bool> traced{false};
  const int pieceLength;
  const int lastPieceLength;
  std::vector<int> holders;  // connected peers that hold each piece
  std::vector<int> handed;   // players each piece was suggested to or is being sent to
  std::vector<int> sending;  // players each piece is being sent to
  // Pieces no connected peer holds and nobody was handed, for a pick in
  // constant time; freeAt is each piece's place there, -1 when not free.
  std::vector<int> freePieces;
  std::vector<int> freeAt;
  std::vector<SeedingPeer*> peers;
  std::minstd_rand random;
};

class SeedingPeer final : public lt::peer_plugin {
 public:
  SeedingPeer(std::shared_ptr<SeedingSwarm> s, lt::peer_connection_handle h)
      : swarm(std::move(s)), conn(std::move(h)) {
    swarm->Join(*this);
  }
  ~SeedingPeer() override { swarm->Leave(*this); }

  bool on_handshake(lt::span<char const> reserved) override {
    fast = reserved.size() > kFastReservedByte && (reserved[kFastReservedByte] & kFastReservedBit);
    return true;
  }
  bool on_bitfield(lt::bitfield const& bits) override {
    int count = 0;
    for (int i = 0; i < std::min(bits.size(), swarm->pieces()); ++i)
      if (bits.get_bit(i)) {
        swarm->Gain(*this, i);
        ++count;
      }
    Trace("holds", count);
    swarm->Suggest(*this);
    return false;
  }
  bool on_have_all() override {
    for (int i = 0; i < swarm->pieces(); ++i) swarm->Gain(*this, i);
    Trace("holds", swarm->pieces());
    return false;
  }
  bool on_have_none() override {
    Trace("holds", 0);
    swarm->Suggest(*this);
    return false;
  }
  // The player has the piece now: it may pass it on, and gets the next one.
  bool on_have(lt::piece_index_t i) override {
    const int piece = static_cast<int>(i);
    if (piece < 0 || piece >= swarm->pieces() || has[static_cast<size_t>(piece)]) return false;
    // Not from the seeder: the players it was sent to do pass pieces on.
    if (!served[static_cast<size_t>(piece)]) waitingSince.reset();
    swarm->Gain(*this, piece);
    swarm->Suggest(*this);
    return false;
  }
  bool on_dont_have(lt::piece_index_t i) override {
    const int piece = static_cast<int>(i);
    if (piece >= 0 && piece < swarm->pieces()) swarm->Lose(*this, piece);
    return false;
  }
  // The first suggestions go right behind the seeder's HAVE_ALL, ahead of its
  // unchoke: a player picks its first pieces as the unchoke arrives, before
  // it would read suggestions sent in answer to its own bitfield. A player
  // is taken to have nothing until its bitfield says otherwise.
  void sent_have_all() override { swarm->Suggest(*this); }
  // Once a second: a peer that does not want anything gives its suggestions back.
  void tick() override {
    if (WantsNothing())
      for (size_t i = handedTo.size(); i-- > 0;)
        if (!handedTo[i].sent) swarm->Unhand(*this, handedTo[i].piece);
  }
  bool WantsNothing() const {
    return !conn.is_peer_interested() && std::chrono::steady_clock::now() - joinedAt >= kInterestWait;
  }
  bool on_request(lt::peer_request const& r) override;
  void sent_choke() override;
  void Refuse(lt::peer_request const& r, const char* why);
  bool PatienceOver();
  void on_disconnect(lt::error_code const&) override { swarm->Leave(*this); }

  void Send(const std::string& m) { conn.send_buffer(m.data(), static_cast<int>(m.size())); }
  void Trace(const char* what, int n) const {
    if (!swarm->traced) return;
    const lt::tcp::endpoint& at = conn.remote();
    Log({"initial seeding: ", at.address().to_string(), ":", std::to_string(at.port()), " ", what, " ",
         std::to_string(n)});
  }

  std::shared_ptr<SeedingSwarm> swarm;
  lt::peer_connection_handle conn;
  bool joined = false;
  const std::chrono::steady_clock::time_point joinedAt = std::chrono::steady_clock::now();
  bool fast = false;
  std::vector<bool> has;
  std::vector<bool> served;  // pieces it asked for and was sent (for the trace)
  struct HandOut {
    int piece;
    bool sent;  // it asked for the piece and is being sent it (else only suggested)
  };
  std::vector<HandOut> handedTo;  // pieces it was handed and does not hold yet
  // Since its first refusal of a held piece while it lacked only such, and
  // got no piece from another peer; empty when not waiting.
  std::optional<std::chrono::steady_clock::time_point> waitingSince;
  int capacity = kHandedPerPlayer;  // pieces it is handed at once
  int lastDeferred = -1;  // its blocks come in runs: one more piece per piece deferred
};

void SeedingSwarm::Join(SeedingPeer& p) {
  p.has.assign(holders.size(), false);
  p.served.assign(holders.size(), false);
  p.joined = true;
  peers.push_back(&p);
}

void SeedingSwarm::Leave(SeedingPeer& p) {
  if (!p.joined) return;
  while (!p.handedTo.empty()) Unhand(p, p.handedTo.back().piece);
  for (int i = 0; i < pieces(); ++i) Lose(p, i);
  peers.erase(std::remove(peers.begin(), peers.end(), &p), peers.end());
  p.joined = false;
}

void SeedingSwarm::Gain(SeedingPeer& p, int piece) {
  const auto i = static_cast<size_t>(piece);
  if (p.has[i]) return;
  p.has[i] = true;
  ++holders[i];
  Refresh(piece);
  Unhand(p, piece);
}

void SeedingSwarm::Lose(SeedingPeer& p, int piece) {
  const auto i = static_cast<size_t>(piece);
  if (!p.has[i]) return;
  p.has[i] = false;
  --holders[i];
  Refresh(piece);
}

void SeedingSwarm::Hand(SeedingPeer& p, int piece, bool sent) {
  const auto u = static_cast<size_t>(piece);
  auto it = std::find_if(p.handedTo.begin(), p.handedTo.end(), [piece](const auto& h) { return h.piece == piece; });
  if (it == p.handedTo.end()) {
    p.handedTo.push_back({piece, false});
    ++handed[u];
    Refresh(piece);
    it = p.handedTo.end() - 1;
  }
  if (sent && !it->sent) {
    it->sent = true;
    ++sending[u];
  }
}

void SeedingSwarm::Unhand(SeedingPeer& p, int piece) {
  auto it = std::find_if(p.handedTo.begin(), p.handedTo.end(), [piece](const auto& h) { return h.piece == piece; });
  if (it == p.handedTo.end()) return;
  --handed[static_cast<size_t>(piece)];
  if (it->sent) --sending[static_cast<size_t>(piece)];
  p.handedTo.erase(it);
  Refresh(piece);
}

void SeedingSwarm::Refresh(int piece) {
  const auto u = static_cast<size_t>(piece);
  const bool free = holders[u] == 0 && handed[u] == 0;
  if (free && freeAt[u] < 0) {
    freeAt[u] = static_cast<int>(freePieces.size());
    freePieces.push_back(piece);
  } else if (!free && freeAt[u] >= 0) {
    const int last = freePieces.back();
    freePieces[static_cast<size_t>(freeAt[u])] = last;
    freeAt[static_cast<size_t>(last)] = freeAt[u];
    freePieces.pop_back();
    freeAt[u] = -1;
  }
}

// A piece that no connected peer holds (so the player lacks it too) and
// nobody was handed, picked at random, so that players starting together do
// not all begin at the same end; -1 when there is none.
int SeedingSwarm::PickFor() {
  if (freePieces.empty()) return -1;
  return freePieces[random() % freePieces.size()];
}

void SeedingSwarm::Suggest(SeedingPeer& p) {
  if (!on || !p.fast || p.conn.is_disconnecting() || p.WantsNothing()) return;
  while (static_cast<int>(p.handedTo.size()) < p.capacity) {
    const int piece = PickFor();
    if (piece < 0) return;
    Hand(p, piece, false);
    p.Send(Message(kSuggestPiece, {static_cast<std::uint32_t>(piece)}));
    p.Trace("suggest", piece);
  }
}

// A request for a piece another connected peer holds is refused, so that the
// player takes it from there, unless that would leave it waiting: once it has
// been refused such pieces for kPatience without getting a piece from another
// peer, they are served (their holders may be choking it, or lying). A
// request for a piece the seeder is sending or has suggested to another
// player is deferred while the asking player has pieces of its own: each
// piece leaves the seeder once, and the asking player is handed one more
// piece of its own. (Deferring it with none of its own would be answered at
// once by the same request again: libtorrent asks for the rarest piece, and a
// piece only the seeder has is rarest.) A player's own pieces are refused
// only once another peer holds them; a piece being sent to a player it
// chokes is free again (sent_choke).
bool SeedingPeer::on_request(lt::peer_request const& r) {
  // libtorrent refuses what a choked peer asks for and what lies outside the
  // torrent: such a request hands out nothing.
  if (!swarm->Valid(r) || conn.is_choked()) return false;
  const int piece = static_cast<int>(r.piece);
  if (has[static_cast<size_t>(piece)]) return false;
  const auto u = static_cast<size_t>(piece);
  const bool heldElsewhere = swarm->holders[u] > 0;
  const auto own = std::find_if(handedTo.begin(), handedTo.end(), [piece](const auto& h) { return h.piece == piece; });
  const bool mine = own != handedTo.end();
  if (swarm->on && fast) {
    if (heldElsewhere && !PatienceOver()) {
      swarm->Unhand(*this, piece);
      Refuse(r, "refuse");
      return true;
    }
    const int sentElsewhere = swarm->sending[u] - (mine && own->sent ? 1 : 0);
    const int handedElsewhere = swarm->handed[u] - (mine ? 1 : 0);
    if (!heldElsewhere && !mine && (sentElsewhere > 0 || handedElsewhere > 0) && !handedTo.empty()) {
      if (piece != lastDeferred) capacity = std::min(capacity + 1, kMostHandedPerPlayer);
      lastDeferred = piece;
      Refuse(r, "defer");
      return true;
    }
  }
  // A player is sent at most as many pieces of its own at once as it may be
  // handed: one that asks for block after block of every piece and never
  // finishes one cannot keep them all from the others.
  if (!heldElsewhere && (mine || static_cast<int>(handedTo.size()) < kMostHandedPerPlayer))
    swarm->Hand(*this, piece, true);
  if (!served[u]) {
    served[u] = true;
    Trace(heldElsewhere ? "serve-held" : "serve", piece);
  }
  return false;
}

bool SeedingPeer::PatienceOver() {
  const auto now = std::chrono::steady_clock::now();
  if (!waitingSince) waitingSince = now;
  return now - *waitingSince >= kPatience;
}

// A player the seeder chokes gets nothing for a while: the pieces it was
// being sent go to whoever asks next.
void SeedingPeer::sent_choke() {
  for (size_t i = handedTo.size(); i-- > 0;)
    if (handedTo[i].sent) swarm->Unhand(*this, handedTo[i].piece);
}

void SeedingPeer::Refuse(lt::peer_request const& r, const char* why) {
  Send(Message(kRejectRequest, {static_cast<std::uint32_t>(r.piece), static_cast<std::uint32_t>(r.start),
                                static_cast<std::uint32_t>(r.length)}));
  Trace(why, static_cast<int>(r.piece));
  swarm->Suggest(*this);
}

InitialSeeding::InitialSeeding(const lt::torrent_info& torrent) : swarm_(std::make_shared<SeedingSwarm>(torrent)) {}

std::shared_ptr<lt::peer_plugin> InitialSeeding::new_connection(lt::peer_connection_handle const& h) {
  if (h.type() != lt::connection_type::bittorrent) return {};
  return std::make_shared<SeedingPeer>(swarm_, h);
}

void InitialSeeding::Set(bool on, bool traced) {
  swarm_->traced = traced;
  swarm_->on = on;
}

}  // namespace dlbt::internal
