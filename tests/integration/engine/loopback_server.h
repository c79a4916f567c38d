// A TCP server on 127.0.0.1 for test peers and mirrors: a free port, one
// thread a connection; the destructor stops accepting, wakes and joins every
// thread. Subclasses serve a connection in Serve and end it by returning.
#pragma once

#include <atomic>
#include <thread>
#include <vector>

namespace swarm {

class LoopbackServer {
 public:
  virtual ~LoopbackServer();
  bool Start();
  int port() const { return port_; }

 protected:
  // Runs on its own thread and closes `fd` when done.
  virtual void Serve(int fd) = 0;
  // Subclasses call this first in their destructor, so that no connection
  // thread runs on a half-destroyed object.
  void Stop();
  std::atomic<bool> stop_{false};

 private:
  int listener_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  std::vector<std::thread> workers_;
};

}  // namespace swarm
