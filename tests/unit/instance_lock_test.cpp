#include "platform/instance_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/message_queue.h"
#include "sandbox.h"

namespace {

class InstanceLockTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sandbox_.Ready());
    sandbox_.SetEnv("XDG_CACHE_HOME", dir_);
  }
  kvdl::testing::Sandbox sandbox_;
  const std::string dir_ = sandbox_.Files().string();
};

// Runs Acquire in a child process (a lock is per open file, so a second
// copy must be another process) and reports whether it was the first copy.
bool AcquireInChild(bool requestActivation) {
  pid_t pid = fork();
  if (pid == 0) {
    kvdl::platform::InstanceLock lock;
    bool first = lock.Acquire(L"app1111");
    if (!first && requestActivation) lock.RequestActivation({"startup-id_TIME42", 1234});
    _exit(first ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(InstanceLockTest, SecondCopyIsRefusedAndBringsTheFirstForwardWithItsToken) {
  kvdl::platform::InstanceLock first;
  ASSERT_TRUE(first.Acquire(L"app1111"));
  std::vector<kvdl::platform::ActivationRequest> requests;
  first.ListenForActivation([&](const kvdl::platform::ActivationRequest& r) { requests.push_back(r); });
  EXPECT_FALSE(AcquireInChild(true));
  ASSERT_TRUE(kvdl::platform::PumpMessagesUntil([&] { return requests.size() == 1; }, 5000));
  EXPECT_EQ(requests[0].token, "startup-id_TIME42");
  EXPECT_EQ(requests[0].timeMs, 1234);
  EXPECT_FALSE(AcquireInChild(false));
}

TEST_F(InstanceLockTest, ALockLeftByAnEndedCopyDoesNotBlock) {
  // A child takes the lock and dies without any clean-up.
  pid_t pid = fork();
  if (pid == 0) {
    auto* lock = new kvdl::platform::InstanceLock;
    lock->Acquire(L"app1111");
    lock->ListenForActivation([](const kvdl::platform::ActivationRequest&) {});
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  kvdl::platform::InstanceLock lock;
  EXPECT_TRUE(lock.Acquire(L"app1111"));
  int activations = 0;
  lock.ListenForActivation([&](const kvdl::platform::ActivationRequest&) { ++activations; });  // replaces the stale socket
  EXPECT_FALSE(AcquireInChild(true));
  EXPECT_TRUE(kvdl::platform::PumpMessagesUntil([&] { return activations == 1; }, 5000));
}

}  // namespace
