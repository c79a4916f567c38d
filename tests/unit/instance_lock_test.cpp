#include "platform/instance_lock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/message_queue.h"
#include "sandbox.h"

// After the platform's headers: its message names are macros here.
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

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

// The lock's name, one per run of the tests: on Windows a named mutex is
// seen by every process of the session, tests running beside this one too.
// A second copy started from here finds it in its environment.
const std::wstring& LockName() {
  static const std::wstring name = [] {
    constexpr char kVariable[] = "KVDL_TEST_LOCK_NAME";
    if (const char* given = std::getenv(kVariable); given != nullptr && *given != '\0')
      return std::wstring(given, given + std::strlen(given));
    const std::string made = "app1111-" + std::to_string(std::random_device()());
    kvdl::testing::SetEnvironment(kVariable, made);
    return std::wstring(made.begin(), made.end());
  }();
  return name;
}

// What a second copy does: a later copy asks the first to come forward; an
// ending one takes the lock and ends without any clean-up.
enum class Copy { kLater, kQuiet, kEnding };

// The second copy's whole life; its exit status says whether it was first.
[[noreturn]] void RunCopy(Copy copy) {
  auto* lock = new kvdl::platform::InstanceLock;  // never released, as in a crash
  const bool first = lock->Acquire(LockName());
  if (copy == Copy::kEnding) lock->ListenForActivation([](const kvdl::platform::ActivationRequest&) {});
  if (!first && copy == Copy::kLater) lock->RequestActivation({"startup-id_TIME42", 1234});
  std::_Exit(first ? 0 : 1);
}

#ifdef _WIN32
constexpr char kCopyVariable[] = "KVDL_TEST_SECOND_COPY";

// The second copy is this test program again, running only the test below.
TEST(InstanceLockCopy, Run) {
  const char* copy = std::getenv(kCopyVariable);
  if (copy == nullptr || *copy == '\0') GTEST_SKIP() << "runs as the second copy of the tests below";
  RunCopy(static_cast<Copy>(std::atoi(copy)));
}

// Runs the copy in another process and reports whether it was the first.
bool RunCopyInChild(Copy copy) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring commandLine = L"\"" + std::wstring(self) + L"\" --gtest_filter=InstanceLockCopy.Run";
  kvdl::testing::SetEnvironment(kCopyVariable, std::to_string(static_cast<int>(copy)));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  const bool started = CreateProcessW(self, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                      &startup, &process) != 0;
  kvdl::testing::SetEnvironment(kCopyVariable, std::nullopt);
  if (!started) return false;
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 1;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return status == 0;
}
#else
// A lock is per open file, so a second copy must be another process.
bool RunCopyInChild(Copy copy) {
  pid_t pid = fork();
  if (pid == 0) RunCopy(copy);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
#endif

TEST_F(InstanceLockTest, SecondCopyIsRefusedAndBringsTheFirstForward) {
  kvdl::platform::InstanceLock first;
  ASSERT_TRUE(first.Acquire(LockName()));
  std::vector<kvdl::platform::ActivationRequest> requests;
  first.ListenForActivation([&](const kvdl::platform::ActivationRequest& r) { requests.push_back(r); });
  EXPECT_FALSE(RunCopyInChild(Copy::kLater));
  ASSERT_TRUE(kvdl::platform::PumpMessagesUntil([&] { return requests.size() == 1; }, 5000));
#ifndef _WIN32
  // Windows has no activation token: the later copy hands over the foreground.
  EXPECT_EQ(requests[0].token, "startup-id_TIME42");
#endif
  EXPECT_EQ(requests[0].timeMs, 1234);
  EXPECT_FALSE(RunCopyInChild(Copy::kQuiet));
}

TEST_F(InstanceLockTest, ALockLeftByAnEndedCopyDoesNotBlock) {
  EXPECT_TRUE(RunCopyInChild(Copy::kEnding));
  kvdl::platform::InstanceLock lock;
  EXPECT_TRUE(lock.Acquire(LockName()));
  int activations = 0;
  lock.ListenForActivation([&](const kvdl::platform::ActivationRequest&) { ++activations; });  // replaces a stale listener
  EXPECT_FALSE(RunCopyInChild(Copy::kLater));
  EXPECT_TRUE(kvdl::platform::PumpMessagesUntil([&] { return activations == 1; }, 5000));
}

}  // namespace
