// A scripted HTTP mirror on 127.0.0.1 for faults nginx cannot produce: it
// serves files under a root with Range support and, depending on its mode,
// stalls or cuts each response half-way, or answers a Range request with 200
// and the whole file. It counts the body bytes it sent.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "loopback_server.h"

namespace swarm {

class FaultMirror : public LoopbackServer {
 public:
  enum Mode { kStallMidBody, kCutMidBody, kWholeFileForRange };
  FaultMirror(std::string root, Mode mode) : root_(std::move(root)), mode_(mode) {}
  ~FaultMirror() override;
  // Body bytes handed to the connection so far, cut-off responses included.
  // Read once the client has let go (WaitForServerIdle) to see every one.
  std::uint64_t bytesSent() const { return sent_; }
  int requests() const { return requests_; }

 private:
  void Serve(int fd) override;
  std::string root_;
  Mode mode_;
  std::atomic<std::uint64_t> sent_{0};
  std::atomic<int> requests_{0};
};

}  // namespace swarm
