#pragma once
// One running copy per user. The first copy holds a lock the system releases
// when the process ends, however it ends (Linux: an flock on a file in the
// user's private temporary folder; Windows: the named mutex), and listens for
// later copies (a socket beside the lock file; a message-only window named
// after the lock); a later copy finds the lock taken, asks the first copy to
// come forward and gives up.
#include <functional>
#include <memory>
#include <string>

namespace kvdl::platform {

// What a later copy hands to the first: the token that lets a window manager
// which prevents focus stealing raise the first copy's window (empty
// without one, and where the system has no such token) and when the request
// was made (milliseconds since the epoch).
struct ActivationRequest {
  std::string token;
  long long timeMs = 0;

  // The request of this process's own start.
  static ActivationRequest FromEnvironment();
};

class InstanceLock {
 public:
  InstanceLock();
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // True when this process is the first copy for `name` (then it keeps the
  // lock until it ends). Failures other than "another copy holds it" count
  // as first copy, so a broken lock never keeps the program from running.
  bool Acquire(const std::wstring& name);

  // First copy: runs `onActivate` on the main loop thread whenever a later
  // copy starts. Call after Acquire returned true.
  void ListenForActivation(std::function<void(const ActivationRequest&)> onActivate);

  // Later copy: asks the first copy to come forward. False when it could not.
  bool RequestActivation(const ActivationRequest& request) const;

  // The system's lock and listener, known to the system's implementation alone.
  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace kvdl::platform
