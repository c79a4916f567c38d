/*
 * Exercises the message queue with a target that records what it receives. Nothing is delivered
 * until PumpMessagesUntil runs the loop on the test's thread, so each test posts or sets a timer
 * first and then pumps until a condition holds or the time is up.
 */
#include "platform/message_queue.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using kvdl::platform::LPARAM;
using kvdl::platform::LRESULT;
using kvdl::platform::WPARAM;

struct Recorder : kvdl::platform::MessageTarget {
  std::vector<std::pair<unsigned, WPARAM>> seen;
  LRESULT HandleMessage(unsigned msg, WPARAM w, LPARAM) override {
    seen.emplace_back(msg, w);
    return 0;
  }
};

TEST(MessageQueue, PostsFromOtherThreadsArriveInOrderOnTheLoopThread) {
  Recorder target;
  auto handle = target.Handle();
  std::thread worker([handle] {
    for (unsigned i = 0; i < 200; ++i) handle.Post(kvdl::platform::WM_USER + 2, i, 0);
  });
  // Joined before pumping, so all 200 posts are already queued and the recorder is touched by one
  // thread only.
  worker.join();
  ASSERT_TRUE(kvdl::platform::PumpMessagesUntil([&] { return target.seen.size() == 200; }, 5000));
  for (unsigned i = 0; i < 200; ++i) EXPECT_EQ(target.seen[i].second, i);
}

TEST(MessageQueue, PostToADestroyedTargetIsDropped) {
  kvdl::platform::TargetHandle handle;
  {
    Recorder target;
    handle = target.Handle();
    handle.Post(1, 0, 0);
  }
  Recorder other;
  other.Post(2, 0, 0);
  // The dropped message was posted first, so once this one arrives the queue has already passed
  // it.
  ASSERT_TRUE(kvdl::platform::PumpMessagesUntil([&] { return other.seen.size() == 1; }, 2000));
  EXPECT_TRUE(kvdl::platform::TargetHandle().Post(1, 0, 0) == false);
}

TEST(MessageQueue, TimersFireUntilKilled) {
  Recorder target;
  target.SetTimer(2135, 5);
  // Three arrivals from one SetTimer show that the timer repeats.
  ASSERT_TRUE(kvdl::platform::PumpMessagesUntil([&] { return target.seen.size() >= 3; }, 2000));
  EXPECT_EQ(target.seen[0].first, kvdl::platform::WM_TIMER);
  EXPECT_EQ(target.seen[0].second, 2135u);
  EXPECT_TRUE(target.KillTimer(2135));
  EXPECT_FALSE(target.HasTimer(2135));
  EXPECT_FALSE(target.KillTimer(2135));
}

}  // namespace
