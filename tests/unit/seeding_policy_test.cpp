// The initial-seeding decision played without a swarm: each row is a script
// of one torrent's connections (joins, holdings, requests, chokes, ticks and
// the time between them), with the answers expected at its steps; after
// every step the same invariants hold: the counts agree with what each peer
// holds and was handed, the free pool is exactly the pieces nobody holds or
// was handed, a suggestion is a piece that was free, a refusal is for a
// piece another peer holds, a deferral for one handed to another player.
#include "dlbt_seeding_policy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

using Policy = dlbt::internal::SeedingPolicy;
using V = Policy::Verdict;
using std::chrono::milliseconds;

constexpr int kBlock = Policy::kLongestBlock;
constexpr int kPieceLength = 2 * kBlock;

// A piece as a step names it: by its number, or as the n-th piece ever
// suggested to a player (the pick among free pieces is random).
struct PieceRef {
  int number = -1;
  int player = -1;
  int nth = 0;
};
PieceRef N(int number) { return {number, -1, 0}; }
PieceRef Suggested(int player, int nth) { return {-1, player, nth}; }

struct Step {
  enum Kind { kJoin, kBitfield, kHaveAll, kHave, kDontHave, kAsk, kChoke, kTick, kLeave, kWait, kOff } kind;
  int player = 0;
  PieceRef piece{};
  bool fast = true;  // kJoin: the peer speaks the fast extension
  int start = 0;     // kAsk: the block asked for
  int length = kBlock;
  Policy::Link link{};
  std::vector<int> holds{};  // kBitfield: the pieces it holds
  milliseconds wait{0};      // kWait
  // What is expected after the step, when given.
  std::optional<V> verdict{};      // kAsk
  std::optional<bool> first{};     // kAsk: the first request of this piece served to it
  std::optional<int> suggested{};  // pieces suggested to it by this step
  std::optional<int> handed{};     // pieces handed to it after the step
  std::optional<int> sending{};    // of those, the pieces it is being sent

  Step Is(V v) const { return With([&](Step& s) { s.verdict = v; }); }
  Step First(bool f) const { return With([&](Step& s) { s.first = f; }); }
  Step Suggests(int n) const { return With([&](Step& s) { s.suggested = n; }); }
  Step Holds(int handedCount, std::optional<int> sendingCount = {}) const {
    return With([&](Step& s) {
      s.handed = handedCount;
      s.sending = sendingCount;
    });
  }
  Step Interested(bool interested) const { return With([&](Step& s) { s.link.interested = interested; }); }
  Step Choked() const { return With([&](Step& s) { s.link.choked = true; }); }
  Step Closing() const { return With([&](Step& s) { s.link.closing = true; }); }
  template <typename F>
  Step With(F f) const {
    Step s = *this;
    f(s);
    return s;
  }
};

// A peer that connects, shakes hands and is sent the seeder's HAVE_ALL.
Step Join(int player) { return {Step::kJoin, player}; }
Step JoinPlain(int player) { return {.kind = Step::kJoin, .player = player, .fast = false}; }
Step Bitfield(int player, std::vector<int> holds) {
  return {.kind = Step::kBitfield, .player = player, .holds = std::move(holds)};
}
Step HaveAll(int player) { return {Step::kHaveAll, player}; }
Step Have(int player, PieceRef piece) { return {Step::kHave, player, piece}; }
Step DontHave(int player, PieceRef piece) { return {Step::kDontHave, player, piece}; }
Step Ask(int player, PieceRef piece, int start = 0, int length = kBlock) {
  return {.kind = Step::kAsk, .player = player, .piece = piece, .start = start, .length = length};
}
Step Choke(int player) { return {Step::kChoke, player}; }
Step Tick(int player) { return {Step::kTick, player}; }
Step Leave(int player) { return {Step::kLeave, player}; }
Step Wait(milliseconds ms) { return {.kind = Step::kWait, .wait = ms}; }
Step Off() { return {Step::kOff}; }

struct Row {
  const char* name;
  int pieces;
  int lastPieceLength;
  std::vector<Step> steps;
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

// A peer that asks for a block of each of `pieces` pieces in turn, served each.
std::vector<Step> AskEach(int player, int pieces) {
  std::vector<Step> steps;
  for (int i = 0; i < pieces; ++i) steps.push_back(Ask(player, N(i)).Is(V::kServe));
  return steps;
}

std::vector<Step> Concat(std::initializer_list<std::vector<Step>> parts) {
  std::vector<Step> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

const milliseconds kPatience = std::chrono::duration_cast<milliseconds>(Policy::kPatience);
const milliseconds kInterestWait = std::chrono::duration_cast<milliseconds>(Policy::kInterestWait);
const milliseconds kMoment{1};

const Row kRows[] = {
    {"ServesAPieceNobodyElseHasAndMovesThePlayerOn",
     4,
     kPieceLength,
     {Join(0).Suggests(2),
      Ask(0, Suggested(0, 0)).Is(V::kServe).First(true).Holds(2, 1),
      Ask(0, Suggested(0, 0), kBlock).Is(V::kServe).First(false).Holds(2, 1),
      // Its HAVE of the piece: the next free one instead.
      Have(0, Suggested(0, 0)).Suggests(1).Holds(2, 0)}},
    {"RefusesAPieceAnotherPeerHoldsAndTheOwnPieceOnceHeldElsewhere",
     4,
     kPieceLength,
     {JoinPlain(0), Bitfield(0, {0}), Join(1).Suggests(2),
      Ask(1, N(0)).Is(V::kRefuse).Suggests(0).Holds(2),
      Ask(1, Suggested(1, 0)).Is(V::kServe).Holds(2, 1),
      // Its own piece, once another peer has it, is refused and replaced.
      Have(0, Suggested(1, 0)),
      Ask(1, Suggested(1, 0)).Is(V::kRefuse).Suggests(1).Holds(2, 0)}},
    {"DefersAPieceOnItsWayToAnotherPlayerAndHandsOneMore",
     6,
     kPieceLength,
     {Join(0).Suggests(2), Join(1).Suggests(2),
      Ask(1, Suggested(0, 0)).Is(V::kDefer).Suggests(1).Holds(3),
      // The same piece again (its next block) hands nothing more.
      Ask(1, Suggested(0, 0)).Is(V::kDefer).Suggests(0).Holds(3),
      // Nor does a piece being sent to the other: deferred, one more.
      Ask(0, Suggested(0, 1)).Is(V::kServe), Ask(1, Suggested(0, 1)).Is(V::kDefer).Suggests(1).Holds(4, 0)}},
    // bench/README.md, initial seeding: when every piece only the seeder has
    // is on its way to someone, a player with none of its own left is served
    // one on its way to another (refusing it, it asks again at once); once it
    // has one of its own, the others' pieces are deferred again.
    {"EndGameServesAPlayerWithNoPieceOfItsOwnAPieceOnItsWayToAnother",
     2,
     kPieceLength,
     {Join(0).Suggests(2), Ask(0, Suggested(0, 0)).Is(V::kServe), Join(1).Suggests(0),
      Ask(1, Suggested(0, 0)).Is(V::kServe).Holds(1, 1),
      Ask(1, Suggested(0, 1)).Is(V::kDefer).Suggests(0).Holds(1, 1)}},
    {"PatienceRunsOutOncePerPlayerAndAgainAfterAPieceFromAnotherPeer",
     3,
     kPieceLength,
     {JoinPlain(0), HaveAll(0), Join(1).Suggests(0), Ask(1, N(0)).Is(V::kRefuse), Wait(kPatience - kMoment),
      Ask(1, N(0)).Is(V::kRefuse), Wait(kMoment), Ask(1, N(0)).Is(V::kServeHeld).First(true),
      // Not counted again for each piece it asks for.
      Ask(1, N(1)).Is(V::kServeHeld),
      // A piece it was served by the seeder is not one from another peer.
      Have(1, N(0)), Ask(1, N(1)).Is(V::kServeHeld),
      // One from another peer: the holders do pass pieces on, it waits again.
      Have(1, N(2)), Ask(1, N(1)).Is(V::kRefuse), Wait(kPatience),
      // The same HAVE again is not another piece.
      Have(1, N(2)), Ask(1, N(1)).Is(V::kServeHeld)}},
    {"AChokedPlayersPiecesAreFreeAgain",
     3,
     kPieceLength,
     {Join(0).Suggests(2), Ask(0, Suggested(0, 0)).Is(V::kServe).Holds(2, 1),
      // Only what it is being sent goes back; its suggestion stays.
      Choke(0).Holds(1, 0),
      // What a choked peer asks for is libtorrent's to refuse: nothing is handed.
      Ask(0, Suggested(0, 0)).Choked().Is(V::kPass).Holds(1, 0),
      // The freed piece and the third are the next player's.
      Join(1).Suggests(2), Ask(1, Suggested(0, 0)).Is(V::kServe)}},
    {"APeerThatWantsNothingGivesItsSuggestionsBack",
     4,
     kPieceLength,
     {Join(0).Interested(false).Suggests(2), Ask(0, Suggested(0, 0)).Is(V::kServe),
      Wait(kInterestWait - kMoment), Tick(0).Interested(false).Holds(2),
      Wait(kMoment), Tick(0).Interested(true).Holds(2),
      // Only the suggestions: the piece it is being sent stays.
      Tick(0).Interested(false).Holds(1, 1),
      // While it wants nothing it is handed nothing more.
      Have(0, Suggested(0, 0)).Interested(false).Suggests(0).Holds(0),
      Join(1).Suggests(2), Join(2).Closing().Suggests(0), Join(3).Suggests(1)}},
    {"RepeatedAndStrayHavesChangeNothing",
     4,
     kPieceLength,
     {Join(0).Suggests(2), JoinPlain(1), HaveAll(1),
      // Nothing is free while the other holds it all; then everything is.
      Have(0, Suggested(0, 0)).Suggests(0).Holds(1), Leave(1),
      Have(0, Suggested(0, 0)).Suggests(0).Holds(1),
      // A request for a piece it announced is libtorrent's to serve.
      Ask(0, Suggested(0, 0)).Is(V::kPass),
      Have(0, N(-1)).Suggests(0), Have(0, N(4)).Suggests(0), DontHave(0, N(4)), DontHave(0, N(-1)),
      // Given up, the piece is free again; announced again, it counts once more.
      DontHave(0, Suggested(0, 0)), Have(0, Suggested(0, 0)).Suggests(1).Holds(2),
      Bitfield(0, {0, 1, 2, 3, 4, 5}).Holds(0)}},
    // The last piece is shorter. An invalid request is libtorrent's to refuse:
    // it hands nothing out, is never answered with a refusal and does not
    // start the player's patience.
    {"InvalidRequestsHandOutNothing",
     3,
     kBlock + kBlock / 4,
     {JoinPlain(0), Bitfield(0, {0}), Join(1).Suggests(2),
      Ask(1, N(-1)).Is(V::kPass),
      Ask(1, N(3)).Is(V::kPass),
      Ask(1, N(0), -1).Is(V::kPass),
      Ask(1, N(0), kPieceLength).Is(V::kPass),
      Ask(1, N(0), 0, 0).Is(V::kPass),
      Ask(1, N(0), 0, -kBlock).Is(V::kPass),
      Ask(1, N(0), 0, kBlock + 1).Is(V::kPass),
      Ask(1, N(0), kBlock + 1, kBlock).Is(V::kPass),
      Ask(1, N(2), kBlock, kBlock).Is(V::kPass),
      Ask(1, N(2), kBlock + kBlock / 4, 1).Is(V::kPass).Holds(2, 0),
      Wait(kPatience), Ask(1, N(0)).Is(V::kRefuse),
      // The last piece's own last block is valid.
      Ask(1, N(2), kBlock, kBlock / 4).Is(V::kServe)}},
    // Peers without the fast extension cannot be told no without a choke,
    // and a seeder with the mode off is a plain seeder: both are served.
    {"PlainPeersAndSeedingOffAreServedAsByPlainSeeding",
     6,
     kPieceLength,
     {JoinPlain(0), Bitfield(0, {0}), JoinPlain(1).Suggests(0), Ask(1, N(0)).Is(V::kServeHeld),
      Ask(1, N(1)).Is(V::kServe).Holds(1, 1),
      // What it is being sent still counts for the others.
      Join(2).Suggests(2), Ask(2, N(1)).Is(V::kDefer).Suggests(1),
      Off(), Ask(2, N(0)).Is(V::kServeHeld), Ask(2, N(1)).Is(V::kServe), Join(3).Suggests(0)}},
    {"AtMostSixteenPiecesAreBeingSentToOnePeer",
     20,
     kPieceLength,
     Concat({{JoinPlain(0)}, AskEach(0, 20),
             {Ask(0, N(19)).Holds(Policy::kMostHandedPerPlayer, Policy::kMostHandedPerPlayer),
              Join(1).Suggests(2)}})},
    {"ALeavingPeerGivesBackWhatItHeldAndWasHanded",
     3,
     kPieceLength,
     {Join(0).Suggests(2), JoinPlain(1), HaveAll(1), Join(2).Suggests(0), Leave(1), Leave(0),
      // libtorrent tells of a connection's end twice; what comes after is ignored.
      Leave(0), Ask(0, N(0)).Is(V::kPass), Have(0, N(0)), Tick(0), Choke(0),
      Join(3).Suggests(2)}},
};

class SeedingPolicyCase : public ::testing::TestWithParam<Row> {
 protected:
  int PieceOf(const PieceRef& ref) const {
    if (ref.player < 0) return ref.number;
    const auto& list = suggestions_.at(ref.player);
    EXPECT_LT(ref.nth, static_cast<int>(list.size())) << "the script names a piece never suggested";
    return ref.nth < static_cast<int>(list.size()) ? list[static_cast<size_t>(ref.nth)] : -1;
  }
  bool Live(int player) const { return ids_.count(player) > 0; }
  Policy::PeerId Id(int player) const { return Live(player) ? ids_.at(player) : gone_.at(player); }
  bool HeldByAnotherThan(int player, int piece) const {
    for (const auto& [other, holds] : holds_)
      if (other != player && holds.count(piece)) return true;
    return false;
  }
  bool HandedToAnotherThan(int player, int piece) const {
    for (const auto& [other, id] : ids_) {
      const auto handed = policy_.HandedTo(id);
      if (other != player && std::count(handed.begin(), handed.end(), piece)) return true;
    }
    return false;
  }

  void Play(const Step& s);
  void CheckInvariants() const;

  std::chrono::steady_clock::time_point now_{};
  Policy policy_{GetParam().pieces, kPieceLength, GetParam().lastPieceLength, [this] { return now_; }, 47};
  std::map<int, Policy::PeerId> ids_, gone_;
  std::map<int, bool> fast_;
  std::map<int, std::set<int>> holds_;  // what each peer told the seeder it holds
  std::map<int, std::vector<int>> suggestions_;
  bool on_ = true;
};

void SeedingPolicyCase::Play(const Step& s) {
  std::vector<int> suggested;
  std::vector<bool> freeBefore;
  for (int i = 0; i < policy_.pieces(); ++i) freeBefore.push_back(policy_.Free(i));
  const int piece = PieceOf(s.piece);
  const bool inRange = piece >= 0 && piece < policy_.pieces();
  const Policy::PeerId id = s.kind == Step::kJoin || s.kind >= Step::kWait ? 0 : Id(s.player);
  switch (s.kind) {
    case Step::kJoin:
      ids_[s.player] = policy_.Join();
      fast_[s.player] = s.fast;
      policy_.Handshake(ids_[s.player], s.fast);
      suggested = policy_.SentHaveAll(ids_[s.player], s.link);
      break;
    case Step::kBitfield: {
      std::vector<bool> bits(s.holds.size() ? static_cast<size_t>(*std::max_element(s.holds.begin(), s.holds.end()) + 1) : 0);
      for (int i : s.holds) bits[static_cast<size_t>(i)] = true;
      for (int i : s.holds)
        if (i < policy_.pieces()) holds_[s.player].insert(i);
      suggested = policy_.Bitfield(id, bits, s.link);
      break;
    }
    case Step::kHaveAll:
      for (int i = 0; i < policy_.pieces(); ++i) holds_[s.player].insert(i);
      policy_.HaveAll(id);
      break;
    case Step::kHave:
      if (inRange && Live(s.player)) holds_[s.player].insert(piece);
      suggested = policy_.Have(id, piece, s.link);
      break;
    case Step::kDontHave:
      if (inRange) holds_[s.player].erase(piece);
      policy_.DontHave(id, piece);
      break;
    case Step::kAsk: {
      const bool heldElsewhere = inRange && HeldByAnotherThan(s.player, piece);
      const bool handedElsewhere = inRange && HandedToAnotherThan(s.player, piece);
      const bool hasOwn = Live(s.player) && !policy_.HandedTo(id).empty();
      const Policy::Answer a = policy_.Ask(id, {piece, s.start, s.length}, s.link);
      suggested = a.suggest;
      if (s.verdict) {
        EXPECT_EQ(a.verdict, *s.verdict);
      }
      if (s.first) {
        EXPECT_EQ(a.firstOfPiece, *s.first);
      }
      // Told no only with the mode on, to a peer that can be, for a reason.
      if (a.verdict == V::kRefuse || a.verdict == V::kDefer) {
        EXPECT_TRUE(on_ && fast_[s.player]);
        EXPECT_TRUE(a.verdict == V::kRefuse ? heldElsewhere : handedElsewhere && hasOwn);
      }
      break;
    }
    case Step::kChoke:
      policy_.Choked(id);
      break;
    case Step::kTick:
      policy_.Tick(id, s.link);
      break;
    case Step::kLeave:
      policy_.Leave(id);
      if (Live(s.player)) gone_[s.player] = id;
      ids_.erase(s.player);
      holds_.erase(s.player);
      break;
    case Step::kWait:
      now_ += s.wait;
      break;
    case Step::kOff:
      policy_.SetOn(false);
      on_ = false;
      break;
  }
  if (s.suggested) {
    EXPECT_EQ(static_cast<int>(suggested.size()), *s.suggested);
  }
  if (!suggested.empty()) {
    EXPECT_TRUE(on_ && fast_[s.player] && !s.link.closing);
  }
  std::set<int> distinct;
  for (int p : suggested) {
    EXPECT_TRUE(freeBefore.at(static_cast<size_t>(p))) << "suggested piece " << p << " was not free";
    EXPECT_TRUE(distinct.insert(p).second) << "suggested piece " << p << " twice";
    suggestions_[s.player].push_back(p);
  }
  if (s.handed) {
    EXPECT_EQ(static_cast<int>(policy_.HandedTo(Id(s.player)).size()), *s.handed);
  }
  if (s.sending) {
    EXPECT_EQ(static_cast<int>(policy_.HandedTo(Id(s.player), true).size()), *s.sending);
  }
}

void SeedingPolicyCase::CheckInvariants() const {
  int free = 0;
  for (int piece = 0; piece < policy_.pieces(); ++piece) {
    int holders = 0, handed = 0, sending = 0;
    for (const auto& [player, id] : ids_) {
      holders += holds_.count(player) ? static_cast<int>(holds_.at(player).count(piece)) : 0;
      const auto all = policy_.HandedTo(id), sent = policy_.HandedTo(id, true);
      handed += static_cast<int>(std::count(all.begin(), all.end(), piece));
      sending += static_cast<int>(std::count(sent.begin(), sent.end(), piece));
    }
    EXPECT_EQ(policy_.Holders(piece), holders) << "piece " << piece;
    EXPECT_EQ(policy_.Handed(piece), handed) << "piece " << piece;
    EXPECT_EQ(policy_.Sending(piece), sending) << "piece " << piece;
    EXPECT_EQ(policy_.Free(piece), holders == 0 && handed == 0) << "piece " << piece;
    free += policy_.Free(piece) ? 1 : 0;
  }
  EXPECT_EQ(policy_.FreeCount(), free);
  for (const auto& [player, id] : ids_) {
    const auto handed = policy_.HandedTo(id);
    const std::set<int> distinct(handed.begin(), handed.end());
    EXPECT_EQ(distinct.size(), handed.size()) << "player " << player << " handed a piece twice";
    EXPECT_LE(static_cast<int>(handed.size()), Policy::kMostHandedPerPlayer) << "player " << player;
    for (int piece : handed)
      EXPECT_FALSE(holds_.count(player) && holds_.at(player).count(piece))
          << "player " << player << " handed piece " << piece << " it holds";
  }
}

TEST_P(SeedingPolicyCase, AnswersAsScriptedAndKeepsItsCountsTrue) {
  const auto& steps = GetParam().steps;
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i + 1));
    Play(steps[i]);
    CheckInvariants();
    if (HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SeedingPolicyCase, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
