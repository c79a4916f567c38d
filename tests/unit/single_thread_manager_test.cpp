/*
 * Drives CSingleThreadManager through the life of a worker thread. Create makes a thread that
 * waits, Resume lets it run, Notify sends its reports to the window, and StopAndWait or the
 * destructor ends it. BlockingWork supplies a job that stays alive until it is told to stop, so
 * the tests choose the moment of each step. Window messages arrive while PumpMessagesUntil runs.
 */
#include "net/single_thread_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/message_queue.h"

namespace {

using kvdl::CSingleThreadManager;
using kvdl::platform::LPARAM;
using kvdl::platform::LRESULT;
using kvdl::platform::WPARAM;

struct Window : kvdl::platform::MessageTarget {
  // Has no lock, so HandleMessage has to run on the thread that pumps messages and reads this
  // list.
  std::vector<std::tuple<unsigned, WPARAM, LPARAM>> seen;
  LRESULT HandleMessage(unsigned msg, WPARAM w, LPARAM l) override {
    seen.emplace_back(msg, w, l);
    return 0;
  }
};

// Work that reports once, then runs until it is asked to stop.
class BlockingWork : public CSingleThreadManager {
 public:
  // The thread must be gone before the members below are destroyed, as it still uses the mutex and
  // the condition. The base destructor would come too late, and from there a virtual SignalStop no
  // longer reaches this class.
  ~BlockingWork() override {
    SignalStop();
    ReleaseThread();
  }
  void SignalStop() override {
    // Setting the flag under the mutex keeps the wake-up from falling between the worker's test of
    // stop_ and its sleep.
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    changed_.notify_all();
  }

  static std::uint32_t Proc(void* self) {
    auto* work = static_cast<BlockingWork*>(self);
    ++work->runs;
    work->Notify(kvdl::platform::MakeWParam(2, 50));
    std::unique_lock<std::mutex> lock(work->mutex_);
    // The condition is tested before sleeping, so a stop signalled earlier is not missed.
    work->changed_.wait(lock, [work] { return work->stop_; });
    work->finished = true;
    if (work->finishedOut != nullptr) *work->finishedOut = true;
    return 0;
  }
  static std::uint32_t Quick(void* self) {
    ++static_cast<BlockingWork*>(self)->runs;
    return 0;
  }

  // Atomic, because the worker writes it while the test thread may read it.
  std::atomic<int> runs{0};
  std::atomic<bool> finished{false};
  // Lets a test see the end of the job after this object is gone; what it points to must outlive
  // the object.
  std::atomic<bool>* finishedOut = nullptr;

 private:
  std::mutex mutex_;  // guards stop_; changed_ announces it
  std::condition_variable changed_;
  // Not reset once set: a later Proc job on the same object would end at once.
  bool stop_ = false;
};

constexpr unsigned kMessage = kvdl::platform::WM_USER + 2;

TEST(SingleThreadManager, ReportsReachTheWindowWithTheFixedParameter) {
  Window window;
  BlockingWork work;
  ASSERT_TRUE(work.Create(window.Handle(), kMessage, &BlockingWork::Proc, 77));
  EXPECT_TRUE(work.HasThread());
  ASSERT_TRUE(work.Resume());
  ASSERT_TRUE(kvdl::platform::PumpMessagesUntil([&] { return !window.seen.empty(); }, 30000));
  // The worker passes just the WPARAM; message number and the 77 were fixed at Create.
  EXPECT_EQ(window.seen.front(), std::make_tuple(kMessage, kvdl::platform::MakeWParam(2, 50), LPARAM{77}));
  work.StopAndWait();
  EXPECT_TRUE(work.finished);
  EXPECT_FALSE(work.HasThread());
  EXPECT_EQ(work.ThreadId(), 0u);
}

TEST(SingleThreadManager, SecondCreateFailsWhileTheFirstJobRuns) {
  Window window;
  BlockingWork work;
  ASSERT_TRUE(work.Create(window.Handle(), kMessage, &BlockingWork::Proc, 0));
  ASSERT_TRUE(work.Resume());
  const auto firstId = work.ThreadId();
  EXPECT_FALSE(work.Create(window.Handle(), kMessage, &BlockingWork::Proc, 0));
  // The refused Create must leave the running thread in place.
  EXPECT_EQ(work.ThreadId(), firstId);
  work.Stop();
  // Read right after Stop, so Stop too must return only once the job has ended.
  EXPECT_TRUE(work.finished);
}

TEST(SingleThreadManager, CreateAfterAFinishedJobMakesANewThread) {
  Window window;
  BlockingWork work;
  // Quick sends no message, so nothing tells the test when it has ended; hence the repeated Create
  // below.
  ASSERT_TRUE(work.Create(window.Handle(), kMessage, &BlockingWork::Quick, 0));
  ASSERT_TRUE(work.Resume());
  const auto firstId = work.ThreadId();
  // The finished thread is released by the next Create (retried until it has ended).
  ASSERT_TRUE(kvdl::platform::PumpMessagesUntil(
      [&] { return work.Create(window.Handle(), kMessage, &BlockingWork::Quick, 0); }, 30000));
  EXPECT_NE(work.ThreadId(), firstId);
  ASSERT_TRUE(work.Resume());
  work.StopAndWait();
  // Quick ignores the stop request, yet the second run must be counted by the time StopAndWait
  // returns.
  EXPECT_EQ(work.runs, 2);
}

TEST(SingleThreadManager, WithoutAThreadStopReturnsAndResumeFails) {
  BlockingWork work;
  work.StopAndWait();
  EXPECT_FALSE(work.Resume());
  EXPECT_FALSE(work.HasThread());
}

TEST(SingleThreadManager, ThreadNeverResumedIsDismissedWithoutRunning) {
  Window window;
  BlockingWork work;
  ASSERT_TRUE(work.Create(window.Handle(), kMessage, &BlockingWork::Proc, 0));
  // The job never began, so it cannot react to SignalStop; the wait has to end the thread without
  // entering Proc.
  work.StopAndWait();
  EXPECT_EQ(work.runs, 0);
  EXPECT_FALSE(work.HasThread());
}

TEST(SingleThreadManager, DestroyingARunningManagerWaitsForItsThread) {
  Window window;
  std::atomic<bool> finished{false};
  auto work = std::make_unique<BlockingWork>();
  work->finishedOut = &finished;
  ASSERT_TRUE(work->Create(window.Handle(), kMessage, &BlockingWork::Proc, 0));
  ASSERT_TRUE(work->Resume());
  // The report shows that the job has started; from here it blocks until it is stopped, which is
  // why finished is still false below.
  ASSERT_TRUE(kvdl::platform::PumpMessagesUntil([&] { return !window.seen.empty(); }, 30000));
  EXPECT_FALSE(finished);
  work.reset();
  EXPECT_TRUE(finished);
}

}  // namespace
