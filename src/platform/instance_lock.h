#pragma once
// One running copy per user. The first copy holds an flock on a file in the
// user's private temporary folder (released by the kernel when the process
// ends, however it ends) and listens on a socket beside it; a later copy
// finds the lock taken, asks the first copy to come forward and gives up.
#include <functional>
#include <string>

namespace kvdl::platform {

class InstanceLock {
 public:
  InstanceLock() = default;
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // True when this process is the first copy for `name` (then it keeps the
  // lock until it ends). Failures other than "another copy holds it" count
  // as first copy, so a broken lock never keeps the program from running.
  bool Acquire(const std::wstring& name);

  // First copy: runs `onActivate` on the main loop thread whenever a later
  // copy starts. Call after Acquire returned true.
  void ListenForActivation(std::function<void()> onActivate);

  // Later copy: asks the first copy to come forward. False when it could not.
  bool RequestActivation() const;

 private:
  std::string lockPath_;
  std::string socketPath_;
  int lockFd_ = -1;
  int listenFd_ = -1;
  unsigned watch_ = 0;
  std::function<void()> onActivate_;
  static int OnConnection(int fd, unsigned condition, void* self);
};

}  // namespace kvdl::platform
