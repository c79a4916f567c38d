#pragma once
// The page's peer sources that are host names, looked up away from the
// window thread: a resolver that answers slowly, or a page with many names,
// must never hold a paint. One round at a time on a thread of its own; a
// round looks up no further name once kLookupRoundBound has passed since it
// started, and tells the window with a posted message when it has ended.
#include <chrono>
#include <memory>
#include <vector>

#include "config/peer_source_list.h"
#include "platform/message_queue.h"

namespace kvdl {

inline constexpr std::chrono::seconds kLookupRoundBound{20};

// True when `address` is a host name to look up (not a numeric address,
// not empty and not the page's "None", which the engine takes as they are).
bool NeedsLookup(const std::wstring& address);

class PeerSourceLookup {
 public:
  PeerSourceLookup() = default;
  // A round still running ends on its own; its message goes nowhere.
  ~PeerSourceLookup();
  PeerSourceLookup(const PeerSourceLookup&) = delete;
  PeerSourceLookup& operator=(const PeerSourceLookup&) = delete;

  // Starts a round for `names`, posting `message` to `target` when it ends;
  // false (nothing started) while the previous round still runs.
  bool Start(std::vector<PeerSource> names, platform::TargetHandle target, unsigned message);
  // What the last ended round found: one entry per address found, with the
  // port of the name it came from. Taken once.
  std::vector<PeerSource> TakeFound();

 private:
  struct Round;
  std::shared_ptr<Round> round_;
};

}  // namespace kvdl
