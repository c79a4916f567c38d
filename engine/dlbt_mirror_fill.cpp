#include "dlbt_mirror_fill.h"

#include <algorithm>

namespace dlbt::internal {

namespace {

using namespace std::chrono_literals;

// Peers at under this share of their best recent rate have fallen short. At
// 0.8 the ups and downs of a launch's middle (peers finishing, choking
// rounds) already connected the mirrors: 24 players took 1.5 copies of the
// game from the mirror, against 0.44 at 0.7 for a second more (bench/README.md).
constexpr double kShortfall = 0.7;
// The mirrors must raise what comes from outside the players (servers and
// mirrors) by this much over what the servers gave alone, or they only take
// the servers' place on a full line (players behind one line, a slow line).
constexpr double kGain = 1.15;
// A want must last this long: peers connect and rates settle within it, at
// the start and after a peer leaves.
constexpr auto kSettle = 1500ms;
// A mirror's connection takes about a second to be made and reach its rate:
// connected for less, it is judged before it has given anything.
constexpr auto kOnAtLeast = 3s;
// Left off for this long at least, longer (doubled, up to kLongestOff) after
// each time the mirrors brought nothing.
constexpr auto kShortestOff = 1s;
constexpr auto kLongestOff = 16s;
// Samples are 250 ms apart: smoothing over about a second, and the best rate
// forgotten by about 2 % a second, so that peers leaving for good lower it.
constexpr double kSmoothing = 0.3;
constexpr double kBestKept = 0.995;

}  // namespace

MirrorFill::MirrorFill(Clock::time_point start) : since_(start), offAtLeast_(kShortestOff) {}

void MirrorFill::Switch(bool on, Clock::time_point now) {
  on_ = on;
  since_ = now;
  if (on) outsideBeforeOn_ = outside_;
}

bool MirrorFill::Update(const FillSample& s, Clock::time_point now) {
  peers_ += kSmoothing * (s.playersRate + s.serversRate - peers_);
  outside_ += kSmoothing * (s.serversRate + s.mirrorsRate - outside_);
  best_ *= kBestKept;
  if (!on_) best_ = std::max(best_, peers_);
  if (s.complete) {
    if (on_) Switch(false, now);
    return false;
  }
  const bool peersShort = best_ > 0 && peers_ < kShortfall * best_;
  const bool wanted = s.unheldPieces > 0 || peersShort;
  if (wanted && !wanted_) wantedSince_ = now;
  wanted_ = wanted;
  if (!on_) {
    if (wanted && now - wantedSince_ >= kSettle && now - since_ >= offAtLeast_) Switch(true, now);
    return on_;
  }
  if (now - since_ < kOnAtLeast) return true;
  if (!wanted) {
    offAtLeast_ = kShortestOff;  // the players carry the task again
    Switch(false, now);
  } else if (outside_ < kGain * outsideBeforeOn_) {
    offAtLeast_ = std::min<Clock::duration>(2 * offAtLeast_, kLongestOff);  // the line was full already
    Switch(false, now);
  }
  return on_;
}

}  // namespace dlbt::internal
