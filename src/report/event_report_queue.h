#pragma once
// Event reports leave the window's thread: one worker sends them one after
// another in the order they were made, so that a slow or dead reporting
// server (or its name server) never holds up Pause, Resume or Close.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "platform/abort_signal.h"

namespace kvdl {

// How long the end of the program waits for the reports still queued: one
// bounded exchange, as long as the window used to wait for its last report.
inline constexpr std::chrono::milliseconds kEventReportDrainBound{10000};

class EventReportQueue {
 public:
  EventReportQueue() = default;
  // Drains with kEventReportDrainBound.
  ~EventReportQueue();
  EventReportQueue(const EventReportQueue&) = delete;
  EventReportQueue& operator=(const EventReportQueue&) = delete;

  // Queues the report's address and returns at once. Each report is sent
  // once, after every report added before it; none is retried.
  void Add(std::wstring address);

  // Lets the queued reports go out, waiting at most `bound`; then the one on
  // its way is cut and the rest are dropped. The worker has ended when this
  // returns (a later Add starts another). True when every report was sent.
  bool Drain(std::chrono::milliseconds bound);

 private:
  void Run();

  std::mutex mutex_;  // guards queue_, sending_, draining_
  std::condition_variable changed_;
  std::deque<std::wstring> queue_;
  bool sending_ = false;
  bool draining_ = false;
  platform::AbortSignal cut_;  // raised by Drain once its bound has passed
  std::thread worker_;
};

}  // namespace kvdl
