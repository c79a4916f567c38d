#pragma once
// A manual-reset stop flag that one thread raises and another thread's
// blocking network wait notices at once: a transfer waiting in poll() is
// woken instead of sitting out its time-out.
#include <atomic>
#include <functional>
#include <mutex>

namespace kvdl::platform {

class AbortSignal {
 public:
  AbortSignal() = default;
  AbortSignal(const AbortSignal&) = delete;
  AbortSignal& operator=(const AbortSignal&) = delete;

  // Thread-safe. Stays raised until Reset().
  void Set();
  void Reset();
  bool IsSet() const { return raised_.load(); }

  // Used by a transfer while it waits: `wake` interrupts that wait. One
  // waiter at a time; Detach() returns only when no Set() is using it.
  void Attach(std::function<void()> wake);
  void Detach();

 private:
  std::atomic<bool> raised_{false};
  std::mutex mutex_;  // guards wake_ (attached, detached and called from different threads)
  std::function<void()> wake_;
};

}  // namespace kvdl::platform
