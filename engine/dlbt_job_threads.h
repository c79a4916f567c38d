// Threads that run queued jobs: one thread runs them in the order queued
// (the storage's disk thread), several run them side by side (hashing).
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace dlbt::internal {

class JobThreads {
 public:
  explicit JobThreads(int count);
  ~JobThreads();  // runs what is still queued, then joins
  JobThreads(const JobThreads&) = delete;
  JobThreads& operator=(const JobThreads&) = delete;

  // False once stopped: the job is dropped.
  bool Post(std::function<void()> job);

  // Accepts no more jobs; the threads finish the queued ones and end.
  // With `wait`, returns when they have.
  void Stop(bool wait);

 private:
  void Run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace dlbt::internal
