/*
 * Raises the flag before calling the wake-up, so a woken waiter finds it set. Attach does not look
 * at the flag, so a waiter must check IsSet after attaching.
 */
#include "platform/abort_signal.h"

namespace kvdl::platform {

void AbortSignal::Set() {
  std::lock_guard<std::mutex> lock(mutex_);
  raised_.store(true);
  // Called under the lock, so the wake-up must not call Set, Attach or Detach itself.
  if (wake_) wake_();
}

void AbortSignal::Reset() { raised_.store(false); }

void AbortSignal::Attach(std::function<void()> wake) {
  std::lock_guard<std::mutex> lock(mutex_);
  wake_ = std::move(wake);
}

void AbortSignal::Detach() {
  std::lock_guard<std::mutex> lock(mutex_);
  wake_ = nullptr;
}

}  // namespace kvdl::platform
