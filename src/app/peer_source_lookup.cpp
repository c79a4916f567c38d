/*
 * Resolves host names on a detached thread, which shares a Round with the object that started it.
 * Start marks the round as running and clears the old results; the thread fills it and posts the
 * message. The receiver then collects the addresses with TakeFound.
 */
#include "app/peer_source_lookup.h"

#include <mutex>
#include <thread>
#include <utility>

#include "platform/name_lookup.h"
#include "util/text.h"

namespace kvdl {

struct PeerSourceLookup::Round {
  std::mutex mutex;
  bool running = false;
  std::vector<PeerSource> found;
};

bool NeedsLookup(const std::wstring& address) {
  return !address.empty() && address != L"None" && !platform::IsNumericAddress(ToUtf8(address));
}

PeerSourceLookup::~PeerSourceLookup() = default;

bool PeerSourceLookup::Start(std::vector<PeerSource> names, platform::TargetHandle target, unsigned message) {
  if (!round_) round_ = std::make_shared<Round>();
  {
    std::lock_guard<std::mutex> lock(round_->mutex);
    if (round_->running) return false;
    round_->running = true;
    round_->found.clear();
  }
  // The thread holds the round, not this object: it may outlive the window.
  std::thread([round = round_, names = std::move(names), target, message] {
    const auto deadline = std::chrono::steady_clock::now() + kLookupRoundBound;
    std::vector<PeerSource> found;
    for (const PeerSource& name : names) {
      // Tested between names only, so a lookup already under way can run past the bound; addresses
      // found by then are still handed over.
      if (std::chrono::steady_clock::now() >= deadline) break;
      for (const std::string& address : platform::LookUpAddresses(ToUtf8(name.address))) {
        found.push_back({FromUtf8(address), name.port});
      }
    }
    {
      std::lock_guard<std::mutex> lock(round->mutex);
      round->found = std::move(found);
      round->running = false;
    }
    // Posted after the results are stored and running is cleared, so a TakeFound prompted by it
    // does not come back empty-handed.
    target.Post(message, 0, 0);
  }).detach();
  return true;
}

std::vector<PeerSource> PeerSourceLookup::TakeFound() {
  if (!round_) return {};
  std::lock_guard<std::mutex> lock(round_->mutex);
  if (round_->running) return {};
  return std::exchange(round_->found, {});
}

}  // namespace kvdl
