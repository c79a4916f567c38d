#include "report/event_report_queue.h"

#include <system_error>
#include <utility>

#include "report/report_requests.h"

namespace kvdl {

EventReportQueue::~EventReportQueue() { Drain(kEventReportDrainBound); }

void EventReportQueue::Add(std::wstring address) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!worker_.joinable()) {
    try {
      worker_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      // No thread to be had: this report goes out on the caller's thread,
      // bounded as every report is (nothing is queued then).
      lock.unlock();
      SendEventReportRequest(address);
      return;
    }
  }
  queue_.push_back(std::move(address));
  lock.unlock();
  changed_.notify_all();
}

bool EventReportQueue::Drain(std::chrono::milliseconds bound) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!worker_.joinable()) return true;
  draining_ = true;
  changed_.notify_all();
  const bool sent = changed_.wait_for(lock, bound, [this] { return queue_.empty() && !sending_; });
  if (!sent) {
    queue_.clear();
    cut_.Set();
  }
  lock.unlock();
  worker_.join();
  lock.lock();
  draining_ = false;
  cut_.Reset();
  return sent;
}

void EventReportQueue::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return draining_ || !queue_.empty(); });
    if (queue_.empty()) return;  // draining, and everything has gone out
    const std::wstring address = std::move(queue_.front());
    queue_.pop_front();
    sending_ = true;
    lock.unlock();
    SendEventReportRequest(address, &cut_);
    lock.lock();
    sending_ = false;
    changed_.notify_all();
  }
}

}  // namespace kvdl
