#include "platform/message_queue.h"

#include <glib.h>

#include <deque>
#include <mutex>
#include <vector>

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

gboolean DispatchOne(gpointer) {
  Posted item;
  {
    std::lock_guard<std::mutex> lock(g_queueMutex);
    if (g_queue.empty()) {
      g_drainScheduled = false;
      return G_SOURCE_REMOVE;
    }
    item = std::move(g_queue.front());
    g_queue.pop_front();
    // Schedule the next message before dispatching, so that a handler that
    // runs a nested loop (a modal dialog) still receives later messages.
    if (g_queue.empty()) {
      g_drainScheduled = false;
    } else {
      g_idle_add_full(G_PRIORITY_DEFAULT, DispatchOne, nullptr, nullptr);
    }
  }
  item.slot->Dispatch(item.msg, item.wParam, item.lParam);
  return G_SOURCE_REMOVE;
}

struct TimerData {
  std::weak_ptr<detail::TargetSlot> slot;
  unsigned id;
};

gboolean FireTimer(gpointer data) {
  auto* timer = static_cast<TimerData*>(data);
  if (auto slot = timer->slot.lock()) slot->Dispatch(WM_TIMER, timer->id, 0);
  return G_SOURCE_CONTINUE;
}

void FreeTimer(gpointer data) { delete static_cast<TimerData*>(data); }

std::vector<GMainLoop*> g_loops;

}  // namespace

bool TargetHandle::Post(unsigned msg, WPARAM wParam, LPARAM lParam) const {
  if (!slot_) return false;
  std::lock_guard<std::mutex> lock(g_queueMutex);
  g_queue.push_back(Posted{slot_, msg, wParam, lParam});
  if (!g_drainScheduled) {
    g_drainScheduled = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, DispatchOne, nullptr, nullptr);
  }
  return true;
}

MessageTarget::MessageTarget() : slot_(std::make_shared<detail::TargetSlot>()) {
  slot_->target = this;
}

MessageTarget::~MessageTarget() {
  for (auto& [id, source] : timers_) g_source_remove(source);
  slot_->target = nullptr;
}

bool MessageTarget::SetTimer(unsigned id, unsigned ms) {
  KillTimer(id);
  auto* data = new TimerData{slot_, id};
  unsigned source = g_timeout_add_full(G_PRIORITY_DEFAULT, ms, FireTimer, data, FreeTimer);
  timers_[id] = source;
  return source != 0;
}

bool MessageTarget::KillTimer(unsigned id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return false;
  g_source_remove(it->second);
  timers_.erase(it);
  return true;
}

void RunMessageLoop() {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_loops.push_back(loop);
  g_main_loop_run(loop);
  g_loops.pop_back();
  g_main_loop_unref(loop);
}

void QuitMessageLoop() {
  if (!g_loops.empty()) g_main_loop_quit(g_loops.back());
}

bool PumpMessagesUntil(const std::function<bool()>& done, int timeoutMs) {
  gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(timeoutMs) * 1000;
  while (!done()) {
    if (g_get_monotonic_time() >= deadline) return false;
    // Wake at least every 10 ms so the deadline is honoured.
    GSource* wake = g_timeout_source_new(10);
    g_source_set_callback(wake, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
    g_source_attach(wake, nullptr);
    g_main_context_iteration(nullptr, TRUE);
    g_source_destroy(wake);
    g_source_unref(wake);
  }
  return true;
}

}  // namespace kvdl::platform
