// Mirrors that fill: when a task's mirrors are connected, if they are used
// only for what the players cannot carry. A mirror is usually paid for by the
// byte, the peers are not (the operator's own seeders cost the same whatever
// they send), so the mirrors are connected while a piece the task lacks has
// no connected peer holding it, or while the peers' rate has
// fallen short of what they gave recently, and only as long as the mirrors do
// add to the rate; otherwise they are left off. Decided on every sample (dlbt_statistics.h)
// from that sample alone. Pure: it is told the time.
#pragma once

#include <chrono>

namespace dlbt::internal {

// Payload rates in bytes/s by source, and what the connected players hold.
struct FillSample {
  double playersRate = 0;
  double serversRate = 0;  // the operator's own peers (server addresses)
  double mirrorsRate = 0;
  // Pieces the task lacks that no connected peer (player or server) has.
  int unheldPieces = 0;
  bool complete = false;  // nothing left to fetch
};

class MirrorFill {
 public:
  using Clock = std::chrono::steady_clock;

  explicit MirrorFill(Clock::time_point start);

  // Takes one sample; true when the mirrors are to be connected after it.
  bool Update(const FillSample& s, Clock::time_point now);
  bool on() const { return on_; }

 private:
  void Switch(bool on, Clock::time_point now);

  bool on_ = false;
  Clock::time_point since_;  // of the last switch (or the start)
  Clock::time_point wantedSince_{};  // the mirrors wanted without a break since then
  bool wanted_ = false;
  Clock::duration offAtLeast_;
  // Smoothed: all peers (players and servers), and what comes from outside
  // the players (servers and mirrors), which a shared line limits.
  double peers_ = 0, outside_ = 0;
  double best_ = 0;  // the peers' best recent rate, measured while the mirrors were off
  double outsideBeforeOn_ = 0;  // what the servers gave when the mirrors were last connected
};

}  // namespace dlbt::internal
