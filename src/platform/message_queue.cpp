#include "platform/message_queue.h"

#include <chrono>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/main_loop.h"

namespace kvdl::platform {

namespace detail {
struct TargetSlot {
  MessageTarget* target = nullptr;  // touched on the loop thread only
  void Dispatch(unsigned msg, WPARAM w, LPARAM l) {
    if (target != nullptr) target->HandleMessage(msg, w, l);
  }
};
}  // namespace detail

namespace {

struct Posted {
  std::shared_ptr<detail::TargetSlot> slot;
  unsigned msg;
  WPARAM wParam;
  LPARAM lParam;
};

// Guards g_queue and g_drainScheduled: any thread posts, the main loop drains.
std::mutex g_queueMutex;
std::deque<Posted> g_queue;
bool g_drainScheduled = false;

void DispatchOne() {
  Posted item;
  {
    std::lock_guard<std::mutex> lock(g_queueMutex);
    if (g_queue.empty()) {
      g_drainScheduled = false;
      return;
    }
    item = std::move(g_queue.front());
    g_queue.pop_front();
    // Schedule the next message before dispatching, so that a handler that
    // runs a nested loop (a modal dialog) still receives later messages.
    if (g_queue.empty()) {
      g_drainScheduled = false;
    } else {
      detail::ScheduleOnLoop(DispatchOne);
    }
  }
  item.slot->Dispatch(item.msg, item.wParam, item.lParam);
}

std::vector<detail::LoopRun*> g_loops;

}  // namespace

bool TargetHandle::Post(unsigned msg, WPARAM wParam, LPARAM lParam) const {
  if (!slot_) return false;
  std::lock_guard<std::mutex> lock(g_queueMutex);
  g_queue.push_back(Posted{slot_, msg, wParam, lParam});
  if (!g_drainScheduled) {
    g_drainScheduled = true;
    detail::ScheduleOnLoop(DispatchOne);
  }
  return true;
}

MessageTarget::MessageTarget() : slot_(std::make_shared<detail::TargetSlot>()) {
  slot_->target = this;
}

MessageTarget::~MessageTarget() {
  for (auto& [id, timer] : timers_) detail::StopLoopTimer(timer);
  slot_->target = nullptr;
}

bool MessageTarget::SetTimer(unsigned id, unsigned ms) {
  KillTimer(id);
  std::weak_ptr<detail::TargetSlot> target = slot_;
  unsigned timer = detail::StartLoopTimer(ms, [target, id] {
    if (auto slot = target.lock()) slot->Dispatch(WM_TIMER, id, 0);
  });
  if (timer == 0) return false;
  timers_[id] = timer;
  return true;
}

bool MessageTarget::KillTimer(unsigned id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return false;
  detail::StopLoopTimer(it->second);
  timers_.erase(it);
  return true;
}

void RunMessageLoop() {
  detail::LoopRun loop;
  g_loops.push_back(&loop);
  loop.Run();
  g_loops.pop_back();
}

void QuitMessageLoop() {
  if (!g_loops.empty()) g_loops.back()->Quit();
}

bool PumpMessagesUntil(const std::function<bool()>& done, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Wake at least every 10 ms so the deadline is honoured.
    detail::RunPendingWork(10);
  }
  return true;
}

}  // namespace kvdl::platform
