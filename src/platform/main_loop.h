#pragma once
// The system's main loop, as the message queue and the window's modal runs
// use it: one implementation per system (linux/, windows/). For the
// platform layer's own use.
#include <functional>

namespace kvdl::platform::detail {

// Calls `task` once, soon, on the loop thread. Any thread may call this.
void ScheduleOnLoop(void (*task)());

// Calls `fire` on the loop thread every `ms` milliseconds until stopped.
// Loop thread only. 0 when no timer could be made.
unsigned StartLoopTimer(unsigned ms, std::function<void()> fire);
void StopLoopTimer(unsigned id);

// Runs the loop until Quit() (nested runs allowed: each ends on its own).
class LoopRun {
 public:
  LoopRun();
  ~LoopRun();
  LoopRun(const LoopRun&) = delete;
  LoopRun& operator=(const LoopRun&) = delete;
  void Run();
  void Quit();

 private:
  struct State;
  State* state_;
};

// Runs the work that is ready, waiting up to `maxWaitMs` for some to come.
void RunPendingWork(int maxWaitMs);

}  // namespace kvdl::platform::detail
