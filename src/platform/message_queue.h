#pragma once
// Posted messages and timers for objects that live on the main loop thread.
// Post() may be called from any thread; messages are delivered in the order
// they were posted, on the thread that runs the system's main loop
// (main_loop.h). Works without a display.
#include <functional>
#include <map>
#include <memory>

#include "platform/messages.h"

namespace kvdl::platform {

namespace detail {
struct TargetSlot;
}

// A copyable reference to a message target that outlives it: posting to a
// target that no longer exists does nothing.
class TargetHandle {
 public:
  TargetHandle() = default;
  explicit TargetHandle(std::shared_ptr<detail::TargetSlot> slot) : slot_(std::move(slot)) {}
  // Thread-safe. False when the handle is empty.
  bool Post(unsigned msg, WPARAM wParam, LPARAM lParam) const;
  explicit operator bool() const { return slot_ != nullptr; }
  bool operator==(const TargetHandle& other) const { return slot_ == other.slot_; }

 private:
  std::shared_ptr<detail::TargetSlot> slot_;
};

class MessageTarget {
 public:
  MessageTarget();
  virtual ~MessageTarget();
  MessageTarget(const MessageTarget&) = delete;
  MessageTarget& operator=(const MessageTarget&) = delete;

  TargetHandle Handle() const { return TargetHandle(slot_); }
  // Thread-safe; delivered later on the loop thread.
  bool Post(unsigned msg, WPARAM wParam, LPARAM lParam) { return Handle().Post(msg, wParam, lParam); }
  // Loop thread only: dispatches at once and returns the handler's result.
  LRESULT Send(unsigned msg, WPARAM wParam, LPARAM lParam) { return HandleMessage(msg, wParam, lParam); }

  // Loop thread only. Every `ms` milliseconds WM_TIMER arrives with the id
  // as wParam. Setting an existing id restarts it with the new period.
  bool SetTimer(unsigned id, unsigned ms);
  bool KillTimer(unsigned id);
  bool HasTimer(unsigned id) const { return timers_.count(id) != 0; }

 protected:
  virtual LRESULT HandleMessage(unsigned msg, WPARAM wParam, LPARAM lParam) = 0;

 private:
  friend struct detail::TargetSlot;
  std::shared_ptr<detail::TargetSlot> slot_;
  std::map<unsigned, unsigned> timers_;  // timer id -> the main loop's timer
};

// Runs the main loop until QuitMessageLoop() (nested calls allowed).
void RunMessageLoop();
void QuitMessageLoop();
// Runs pending work on the main loop until `done` holds or
// `timeoutMs` passes. Returns whether `done` held. Meant for tests and tools.
bool PumpMessagesUntil(const std::function<bool()>& done, int timeoutMs);

}  // namespace kvdl::platform
