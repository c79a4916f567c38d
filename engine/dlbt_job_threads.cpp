// Queued jobs on threads of their own.

#include "dlbt_job_threads.h"

namespace dlbt::internal {

// A thread that failed to start (no memory) leaves the ones started before it
// to be joined here: a destroyed joinable std::thread ends the process.
JobThreads::JobThreads(int count) {
  try {
    threads_.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) threads_.emplace_back([this] { Run(); });
  } catch (...) {
    Stop(true);
    throw;
  }
}

JobThreads::~JobThreads() { Stop(true); }

bool JobThreads::Post(std::function<void()> job) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return false;
    queue_.push_back(std::move(job));
  }
  wake_.notify_one();
  return true;
}

void JobThreads::Stop(bool wait) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (!wait) return;
  for (auto& t : threads_) {
    if (!t.joinable()) continue;
    if (t.get_id() == std::this_thread::get_id())
      t.detach();  // stopped by one of its own jobs: it ends on its own
    else
      t.join();
  }
}

void JobThreads::Run() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping, and nothing left
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    job();
  }
}

}  // namespace dlbt::internal
