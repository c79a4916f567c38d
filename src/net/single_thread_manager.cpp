/*
 * Runs a routine on a worker thread that waits at a gate until Resume opens it or ReleaseThread
 * dismisses it. Create records where Notify will post, and StopAndWait signals the work before
 * joining. The gate changes under a mutex, while an atomic flag lets Create ask without blocking
 * whether the worker is done.
 */
#include "net/single_thread_manager.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace kvdl {

struct CSingleThreadManager::Worker {
  enum class Gate { kSuspended, kRunning, kDismissed };

  std::mutex mutex;  // guards gate; `changed` announces its changes
  std::condition_variable changed;
  Gate gate = Gate::kSuspended;
  std::atomic<bool> ended{false};
  std::thread thread;

  void Run(ThreadProc proc, void* manager) {
    Gate start;
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [this] { return gate != Gate::kSuspended; });
      start = gate;
    }
    if (start == Gate::kRunning) proc(manager);
    ended.store(true);
  }

  // Only the first opening counts. After Resume a dismissal changes nothing, so ReleaseThread can
  // dismiss without asking whether the job was started.
  void Open(Gate to) {
    std::lock_guard<std::mutex> lock(mutex);
    if (gate == Gate::kSuspended) gate = to;
    changed.notify_all();
  }
};

CSingleThreadManager::CSingleThreadManager() = default;

// Virtual calls made here would no longer reach a derived SignalStop, so the derived class has to
// stop its thread in its own destructor.
CSingleThreadManager::~CSingleThreadManager() {
  // A derived class has already ended its work; this only waits for it.
  ReleaseThread();
}

bool CSingleThreadManager::Create(platform::TargetHandle window, unsigned message, ThreadProc proc,
                                  platform::LPARAM param) {
  if (threadHandle) {
    // A finished thread must still be joined before its Worker can be replaced.
    if (!threadHandle->ended.load()) return false;
    StopAndWait();
  }
  // No worker exists at this point, so these fields can change without a lock against Notify.
  notifyWindow = std::move(window);
  notifyMessage = message;
  notifyParam = param;

  auto worker = std::make_unique<Worker>();
  try {
    worker->thread = std::thread(&Worker::Run, worker.get(), proc, static_cast<void*>(this));
  } catch (const std::system_error&) {
    return false;
  }
  static std::atomic<std::uint32_t> lastId{0};
  // The new thread is already waiting at the gate, so its routine cannot start before these
  // members are set.
  threadHandle = std::move(worker);
  threadId = ++lastId;
  return true;
}

bool CSingleThreadManager::Resume() {
  if (!threadHandle) return false;
  threadHandle->Open(Worker::Gate::kRunning);
  return true;
}

void CSingleThreadManager::Stop() { StopAndWait(); }

void CSingleThreadManager::StopAndWait() {
  if (!threadHandle) return;
  SignalStop();
  ReleaseThread();
}

// Must not run on the worker itself, since a thread cannot join itself.
void CSingleThreadManager::ReleaseThread() {
  if (!threadHandle) return;
  threadHandle->Open(Worker::Gate::kDismissed);
  threadHandle->thread.join();
  threadHandle.reset();
  threadId = 0;
}

bool CSingleThreadManager::Notify(platform::WPARAM wParam) {
  return notifyWindow.Post(notifyMessage, wParam, notifyParam);
}

void CSingleThreadManager::SignalStop() {}

}  // namespace kvdl
