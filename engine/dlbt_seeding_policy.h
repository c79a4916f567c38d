// The initial-seeding decision (dlbt_initial_seeding.h says what it does for
// the operator): which pieces each player is steered to, and whether a
// request is served, refused or deferred. It knows plain numbers only (piece
// indices, the peers' ids, counts) and takes the time from an injected
// clock, so that every case can be played without a swarm; the libtorrent
// plugin turns its events into these calls and sends what they answer.
// Each call costs a bounded amount of work whatever the number of pieces,
// except Bitfield and Leave (once per peer). One thread calls it
// (libtorrent's network thread), SetOn excepted.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <unordered_map>
#include <vector>

namespace dlbt::internal {

class SeedingPolicy {
 public:
  using Clock = std::chrono::steady_clock;
  using Now = std::function<Clock::time_point()>;
  using PeerId = std::uint64_t;

  // Pieces a player is steered to (or being sent) at once: at first one to
  // fetch and one queued behind it. A player that asks for more than that
  // (its requests run further ahead) is handed more, up to as many
  // suggestions as libtorrent keeps (max_suggest_pieces, 16). A player is
  // sent at most that many pieces of its own at once, so that one that asks
  // for a block of every piece and finishes none cannot keep them all from
  // the others.
  static constexpr int kHandedPerPlayer = 2;
  static constexpr int kMostHandedPerPlayer = 16;
  // How long a player that lacks only pieces other players hold is sent to
  // them before the seeder serves it such pieces itself (they may choke it,
  // or only claim to hold them): once per player, counted again from each
  // piece it gets from another peer, not for every piece it asks for.
  static constexpr Clock::duration kPatience = std::chrono::seconds(3);
  // How long a new peer may take to say it is interested before the pieces
  // suggested to it go back to the others: idle connections would hold them all.
  static constexpr Clock::duration kInterestWait = std::chrono::seconds(2);
  // The longest block a peer may ask for (libtorrent's block size).
  static constexpr int kLongestBlock = 16 * 1024;

  // The connection as libtorrent sees it when a message comes.
  struct Link {
    bool interested = true;  // the peer wants something the seeder has
    bool choked = false;     // the seeder chokes it
    bool closing = false;    // it is being disconnected
  };
  struct Request {
    int piece = 0;
    int start = 0;
    int length = 0;
  };
  enum class Verdict {
    kPass,        // not the policy's to answer: libtorrent serves it, or refuses it (invalid, choked)
    kServe,       // served: nobody else holds the piece
    kServeHeld,   // served although another connected peer holds the piece (patience over, or off)
    kRefuse,      // REJECT_REQUEST: another connected peer holds the piece
    kDefer,       // REJECT_REQUEST: the piece is on its way to another player
  };
  struct Answer {
    Verdict verdict = Verdict::kPass;
    bool firstOfPiece = false;  // served: the first request of this piece the peer is served
    std::vector<int> suggest;   // SUGGEST_PIECE for each, in this order, after the REJECT_REQUEST
  };

  // The torrent's shape; `seed` starts the random pick of suggestions.
  SeedingPolicy(int pieces, int pieceLength, int lastPieceLength, Now now, std::uint32_t seed);

  // Off: every request is served and nothing is suggested (what the seeder
  // learns of the players is still kept). From any thread.
  void SetOn(bool on) { on_ = on; }

  // Events of one peer's connection; every event for a peer that left (or
  // never joined) is ignored. The returned pieces are to be suggested to it.
  PeerId Join();
  void Leave(PeerId peer);
  void Handshake(PeerId peer, bool fastExtension);
  std::vector<int> SentHaveAll(PeerId peer, Link link);
  std::vector<int> Bitfield(PeerId peer, const std::vector<bool>& holds, Link link);
  void HaveAll(PeerId peer);
  std::vector<int> HaveNone(PeerId peer, Link link);
  std::vector<int> Have(PeerId peer, int piece, Link link);
  void DontHave(PeerId peer, int piece);
  Answer Ask(PeerId peer, Request request, Link link);
  void Choked(PeerId peer);
  void Tick(PeerId peer, Link link);  // about once a second

  // What the policy holds, for the plugin's trace and the tests.
  int pieces() const { return static_cast<int>(holders_.size()); }
  int Holders(int piece) const { return holders_[static_cast<size_t>(piece)]; }
  int Handed(int piece) const { return handed_[static_cast<size_t>(piece)]; }
  int Sending(int piece) const { return sending_[static_cast<size_t>(piece)]; }
  bool Free(int piece) const { return freeAt_[static_cast<size_t>(piece)] >= 0; }
  int FreeCount() const { return static_cast<int>(freePieces_.size()); }
  // The pieces handed to the peer (suggested or being sent), in the order
  // it was handed them; with sentOnly, those it is being sent.
  std::vector<int> HandedTo(PeerId peer, bool sentOnly = false) const;

 private:
  struct HandOut {
    int piece;
    bool sent;  // it asked for the piece and is being sent it (else only suggested)
  };
  struct Peer {
    Clock::time_point joinedAt;
    bool fast = false;
    std::vector<bool> has;
    std::vector<bool> served;     // pieces it asked for and was sent
    std::vector<HandOut> handed;  // pieces it was handed and does not hold yet
    // Since its first refusal of a held piece while it lacked only such,
    // and got no piece from another peer; empty when not waiting.
    std::optional<Clock::time_point> waitingSince;
    int capacity = kHandedPerPlayer;  // pieces it is handed at once
    int lastDeferred = -1;  // its blocks come in runs: one more piece per piece deferred
  };

  bool InRange(int piece) const { return piece >= 0 && piece < pieces(); }
  bool Valid(Request r) const;
  Peer* Find(PeerId peer);
  static std::vector<HandOut>::iterator HandedPiece(Peer& p, int piece);  // end() when not handed
  bool WantsNothing(const Peer& p, Link link) const;
  bool PatienceOver(Peer& p);
  void Gain(Peer& p, int piece);
  void Lose(Peer& p, int piece);
  void Hand(Peer& p, int piece, bool sent);
  void Unhand(Peer& p, int piece);
  void Refresh(int piece);
  int Pick();
  std::vector<int> Suggest(Peer& p, Link link);

  std::atomic<bool> on_{true};
  const int pieceLength_;
  const int lastPieceLength_;
  const Now now_;
  std::vector<int> holders_;  // connected peers that hold each piece
  std::vector<int> handed_;   // players each piece was suggested to or is being sent to
  std::vector<int> sending_;  // players each piece is being sent to
  // Pieces no connected peer holds and nobody was handed, for a pick in
  // constant time; freeAt_ is each piece's place there, -1 when not free.
  std::vector<int> freePieces_;
  std::vector<int> freeAt_;
  std::unordered_map<PeerId, Peer> peers_;
  PeerId nextId_ = 1;
  std::minstd_rand random_;
};

}  // namespace dlbt::internal
