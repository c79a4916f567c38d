// Mirrors that fill: when a task's mirrors are connected, if they are used
// only for what the players cannot carry. A mirror is usually paid for by the
// byte, the peers are not, so the mirrors are connected while many of the
// pieces the task lacks have no connected player holding them, or while the peers' rate has
// fallen short of what they gave recently, and only as long as the mirrors do
// add to the rate; otherwise they are left off. Decided on every sample (dlbt_statistics.h)
// from that sample alone. Pure: it is told the time.
#pragma once

#include <chrono>

namespace dlbt::internal {

struct FillSample {
  double peersRate = 0;  // payload bytes/s from bittorrent connections (players and servers)
  double totalRate = 0;  // with the mirrors' connections
  // Of the pieces the task lacks, the share no connected player has (servers are no players).
  double unheldShare = 0;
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
  double peers_ = 0, total_ = 0;  // smoothed rates
  double best_ = 0;  // the peers' best recent rate, measured while the mirrors were off
  double peersBeforeOn_ = 0;  // what the peers gave when the mirrors were last connected
};

}  // namespace dlbt::internal
