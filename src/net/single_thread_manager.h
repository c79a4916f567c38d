#pragma once
// Owns at most one worker thread at a time and knows where that worker
// reports to. A derived class supplies the work and a way to stop it.
// Threads start suspended so the owner can set up the job first.
#include <cstdint>
#include <memory>

#include "platform/message_queue.h"

namespace kvdl {

class CSingleThreadManager {
 public:
  // The routine receives the manager itself; its result is the exit code.
  using ThreadProc = std::uint32_t (*)(void* manager);

  CSingleThreadManager();
  virtual ~CSingleThreadManager();
  CSingleThreadManager(const CSingleThreadManager&) = delete;
  CSingleThreadManager& operator=(const CSingleThreadManager&) = delete;

  // Creates a new suspended thread. False while the previous one still runs
  // (that job keeps its window and message) or when no thread can be made.
  virtual bool Create(platform::TargetHandle window, unsigned message, ThreadProc proc,
                      platform::LPARAM param);
  virtual bool Resume();
  virtual void Stop();
  // Signals the work to stop and waits for the thread to end.
  virtual void StopAndWait();
  // Worker thread: posts the report message with `wParam`.
  virtual bool Notify(platform::WPARAM wParam);
  virtual void SignalStop();

  bool HasThread() const { return threadHandle != nullptr; }
  std::uint32_t ThreadId() const { return threadId; }

 protected:
  // Waits for the thread to end and releases it. A thread that was never
  // resumed is dismissed without running its routine.
  void ReleaseThread();

 private:
  struct Worker;
  std::unique_ptr<Worker> threadHandle;
  std::uint32_t threadId = 0;
  platform::TargetHandle notifyWindow;
  unsigned notifyMessage = 0;
  platform::LPARAM notifyParam = 0;
};

}  // namespace kvdl
