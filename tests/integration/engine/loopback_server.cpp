/*
 * Accepts loopback connections on one thread and runs Serve for each on a thread of its own. Start
 * launches the acceptor; Stop ends it and waits for the connection threads, which must watch stop_
 * themselves.
 */
#include "loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace swarm {

LoopbackServer::~LoopbackServer() { Stop(); }

void LoopbackServer::Stop() {
  stop_ = true;
  if (listener_ >= 0) shutdown(listener_, SHUT_RDWR);
  // The acceptor appends to workers_ without a lock, so it must have ended before the loop below
  // walks the vector.
  if (acceptor_.joinable()) acceptor_.join();
  for (auto& w : workers_) w.join();
  workers_.clear();
  if (listener_ >= 0) close(listener_);
  listener_ = -1;
}

bool LoopbackServer::Start() {
  listener_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // Port 0 in the zeroed address lets the kernel pick a free one, which getsockname reads back.
  if (bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener_, 64) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    return false;
  port_ = ntohs(a.sin_port);
  acceptor_ = std::thread([this] {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      int fd = accept(listener_, nullptr, nullptr);
      if (fd >= 0) workers_.emplace_back([this, fd] { Serve(fd); });
    }
  });
  return true;
}

}  // namespace swarm
