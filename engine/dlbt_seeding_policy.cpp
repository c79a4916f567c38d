// The initial-seeding decision: who is handed which piece, and the answer to
// each request.

#include "dlbt_seeding_policy.h"

#include <algorithm>

namespace dlbt::internal {

SeedingPolicy::SeedingPolicy(int pieces, int pieceLength, int lastPieceLength, Now now, std::uint32_t seed)
    : pieceLength_(pieceLength),
      lastPieceLength_(lastPieceLength),
      now_(std::move(now)),
      holders_(static_cast<size_t>(std::max(pieces, 0))),
      handed_(holders_.size()),
      sending_(holders_.size()),
      freeAt_(holders_.size()),
      random_(seed) {
  for (int i = 0; i < this->pieces(); ++i) {
    freeAt_[static_cast<size_t>(i)] = i;
    freePieces_.push_back(i);
  }
}

SeedingPolicy::PeerId SeedingPolicy::Join() {
  const PeerId id = nextId_++;
  Peer& p = peers_[id];
  p.joinedAt = now_();
  p.has.assign(holders_.size(), false);
  p.served.assign(holders_.size(), false);
  return id;
}

void SeedingPolicy::Leave(PeerId peer) {
  Peer* p = Find(peer);
  if (!p) return;
  while (!p->handed.empty()) Unhand(*p, p->handed.back().piece);
  for (int i = 0; i < pieces(); ++i) Lose(*p, i);
  peers_.erase(peer);
}

void SeedingPolicy::Handshake(PeerId peer, bool fastExtension) {
  if (Peer* p = Find(peer)) p->fast = fastExtension;
}

// The first suggestions go right behind the seeder's HAVE_ALL, ahead of its
// unchoke: a player picks its first pieces as the unchoke arrives, before it
// would read suggestions sent in answer to its own bitfield. A player is
// taken to have nothing until its bitfield says otherwise.
std::vector<int> SeedingPolicy::SentHaveAll(PeerId peer, Link link) {
  Peer* p = Find(peer);
  return p ? Suggest(*p, link) : std::vector<int>{};
}

std::vector<int> SeedingPolicy::Bitfield(PeerId peer, const std::vector<bool>& holds, Link link) {
  Peer* p = Find(peer);
  if (!p) return {};
  const int n = std::min(static_cast<int>(holds.size()), pieces());
  for (int i = 0; i < n; ++i)
    if (holds[static_cast<size_t>(i)]) Gain(*p, i);
  return Suggest(*p, link);
}

void SeedingPolicy::HaveAll(PeerId peer) {
  Peer* p = Find(peer);
  if (!p) return;
  for (int i = 0; i < pieces(); ++i) Gain(*p, i);
}

// Nothing held: as after HAVE_ALL, it may be steered to any free piece.
std::vector<int> SeedingPolicy::HaveNone(PeerId peer, Link link) { return SentHaveAll(peer, link); }

// The player has the piece now: it may pass it on, and gets the next one.
// A HAVE it sent before changes nothing.
std::vector<int> SeedingPolicy::Have(PeerId peer, int piece, Link link) {
  Peer* p = Find(peer);
  if (!p || !InRange(piece) || p->has[static_cast<size_t>(piece)]) return {};
  // Not from the seeder: the players it was sent to do pass pieces on.
  if (!p->served[static_cast<size_t>(piece)]) p->waitingSince.reset();
  Gain(*p, piece);
  return Suggest(*p, link);
}

void SeedingPolicy::DontHave(PeerId peer, int piece) {
  Peer* p = Find(peer);
  if (p && InRange(piece)) Lose(*p, piece);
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
// only once another peer holds them. Peers without the fast extension are
// served as by plain seeding: they cannot be told no without being choked.
SeedingPolicy::Answer SeedingPolicy::Ask(PeerId peer, Request r, Link link) {
  Peer* p = Find(peer);
  // libtorrent refuses what a choked peer asks for and what lies outside the
  // torrent: such a request hands out nothing.
  if (!p || !Valid(r) || link.choked) return {};
  const int piece = r.piece;
  const auto u = static_cast<size_t>(piece);
  if (p->has[u]) return {};
  const bool heldElsewhere = holders_[u] > 0;
  const auto own = HandedPiece(*p, piece);
  const bool mine = own != p->handed.end();
  Answer a;
  if (on_ && p->fast) {
    if (heldElsewhere && !PatienceOver(*p)) {
      Unhand(*p, piece);
      a.verdict = Verdict::kRefuse;
      a.suggest = Suggest(*p, link);
      return a;
    }
    const int sentElsewhere = sending_[u] - (mine && own->sent ? 1 : 0);
    const int handedElsewhere = handed_[u] - (mine ? 1 : 0);
    if (!heldElsewhere && !mine && (sentElsewhere > 0 || handedElsewhere > 0) && !p->handed.empty()) {
      if (piece != p->lastDeferred) p->capacity = std::min(p->capacity + 1, kMostHandedPerPlayer);
      p->lastDeferred = piece;
      a.verdict = Verdict::kDefer;
      a.suggest = Suggest(*p, link);
      return a;
    }
  }
  if (!heldElsewhere && (mine || static_cast<int>(p->handed.size()) < kMostHandedPerPlayer)) Hand(*p, piece, true);
  a.verdict = heldElsewhere ? Verdict::kServeHeld : Verdict::kServe;
  a.firstOfPiece = !p->served[u];
  p->served[u] = true;
  return a;
}

// A player the seeder chokes gets nothing for a while: the pieces it was
// being sent go to whoever asks next.
void SeedingPolicy::Choked(PeerId peer) {
  Peer* p = Find(peer);
  if (!p) return;
  for (size_t i = p->handed.size(); i-- > 0;)
    if (p->handed[i].sent) Unhand(*p, p->handed[i].piece);
}

// A peer that does not want anything gives its suggestions back.
void SeedingPolicy::Tick(PeerId peer, Link link) {
  Peer* p = Find(peer);
  if (!p || !WantsNothing(*p, link)) return;
  for (size_t i = p->handed.size(); i-- > 0;)
    if (!p->handed[i].sent) Unhand(*p, p->handed[i].piece);
}

std::vector<int> SeedingPolicy::HandedTo(PeerId peer, bool sentOnly) const {
  std::vector<int> out;
  if (auto it = peers_.find(peer); it != peers_.end())
    for (const HandOut& h : it->second.handed)
      if (h.sent || !sentOnly) out.push_back(h.piece);
  return out;
}

// A request the seeder may serve: a block inside one of its pieces.
bool SeedingPolicy::Valid(Request r) const {
  if (!InRange(r.piece)) return false;
  const int size = r.piece == pieces() - 1 ? lastPieceLength_ : pieceLength_;
  return r.start >= 0 && r.start < size && r.length > 0 && r.length <= std::min(kLongestBlock, pieceLength_) &&
         r.length <= size - r.start;
}

std::vector<SeedingPolicy::HandOut>::iterator SeedingPolicy::HandedPiece(Peer& p, int piece) {
  return std::find_if(p.handed.begin(), p.handed.end(), [piece](const HandOut& h) { return h.piece == piece; });
}

SeedingPolicy::Peer* SeedingPolicy::Find(PeerId peer) {
  auto it = peers_.find(peer);
  return it == peers_.end() ? nullptr : &it->second;
}

bool SeedingPolicy::WantsNothing(const Peer& p, Link link) const {
  return !link.interested && now_() - p.joinedAt >= kInterestWait;
}

bool SeedingPolicy::PatienceOver(Peer& p) {
  const auto now = now_();
  if (!p.waitingSince) p.waitingSince = now;
  return now - *p.waitingSince >= kPatience;
}

void SeedingPolicy::Gain(Peer& p, int piece) {
  const auto i = static_cast<size_t>(piece);
  if (p.has[i]) return;
  p.has[i] = true;
  ++holders_[i];
  Refresh(piece);
  Unhand(p, piece);
}

void SeedingPolicy::Lose(Peer& p, int piece) {
  const auto i = static_cast<size_t>(piece);
  if (!p.has[i]) return;
  p.has[i] = false;
  --holders_[i];
  Refresh(piece);
}

void SeedingPolicy::Hand(Peer& p, int piece, bool sent) {
  const auto u = static_cast<size_t>(piece);
  auto it = HandedPiece(p, piece);
  if (it == p.handed.end()) {
    p.handed.push_back({piece, false});
    ++handed_[u];
    Refresh(piece);
    it = p.handed.end() - 1;
  }
  if (sent && !it->sent) {
    it->sent = true;
    ++sending_[u];
  }
}

void SeedingPolicy::Unhand(Peer& p, int piece) {
  auto it = HandedPiece(p, piece);
  if (it == p.handed.end()) return;
  --handed_[static_cast<size_t>(piece)];
  if (it->sent) --sending_[static_cast<size_t>(piece)];
  p.handed.erase(it);
  Refresh(piece);
}

// Keeps the free pool in step with one piece's counts, in constant time.
void SeedingPolicy::Refresh(int piece) {
  const auto u = static_cast<size_t>(piece);
  const bool free = holders_[u] == 0 && handed_[u] == 0;
  if (free && freeAt_[u] < 0) {
    freeAt_[u] = static_cast<int>(freePieces_.size());
    freePieces_.push_back(piece);
  } else if (!free && freeAt_[u] >= 0) {
    const int last = freePieces_.back();
    freePieces_[static_cast<size_t>(freeAt_[u])] = last;
    freeAt_[static_cast<size_t>(last)] = freeAt_[u];
    freePieces_.pop_back();
    freeAt_[u] = -1;
  }
}

// A piece that no connected peer holds (so the player lacks it too) and
// nobody was handed, picked at random, so that players starting together do
// not all begin at the same end; -1 when there is none.
int SeedingPolicy::Pick() {
  if (freePieces_.empty()) return -1;
  return freePieces_[random_() % freePieces_.size()];
}

std::vector<int> SeedingPolicy::Suggest(Peer& p, Link link) {
  std::vector<int> out;
  if (!on_ || !p.fast || link.closing || WantsNothing(p, link)) return out;
  while (static_cast<int>(p.handed.size()) < p.capacity) {
    const int piece = Pick();
    if (piece < 0) break;
    Hand(p, piece, false);
    out.push_back(piece);
  }
  return out;
}

}  // namespace dlbt::internal
