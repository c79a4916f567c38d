/*
 * Serves files over HTTP and spoils the responses as the mode asks. Serve handles one connection:
 * it gathers bytes up to a blank line, takes method and path from the first line, builds status
 * and headers, then sends the body or half of it. The counters are atomic because connection
 * threads share them.
 */
#include "fault_mirror.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <fstream>
#include <sstream>

namespace swarm {

FaultMirror::~FaultMirror() { Stop(); }

namespace {

// Sends all of p[0..n) unless the peer goes away; `sent` grows by what went
// out, so a response the client gave up half-way still counts what it got.
bool SendAll(int fd, const char* p, size_t n, std::atomic<std::uint64_t>* sent = nullptr) {
  while (n > 0) {
    // MSG_NOSIGNAL makes a write to a closed connection return an error; SIGPIPE would by default
    // end the whole process.
    ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
    if (w <= 0) return false;
    if (sent) *sent += static_cast<std::uint64_t>(w);
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

void FaultMirror::Serve(int fd) {
  std::string buf;
  char chunk[4096];
  while (!stop_) {
    size_t end;
    while ((end = buf.find("\r\n\r\n")) == std::string::npos) {
      pollfd p{fd, POLLIN, 0};
      if (stop_) break;
      // The 100 ms timeout lets an idle connection notice stop_.
      if (poll(&p, 1, 100) <= 0) continue;
      ssize_t r = recv(fd, chunk, sizeof chunk, 0);
      if (r <= 0) {
        close(fd);
        return;
      }
      buf.append(chunk, static_cast<size_t>(r));
    }
    if (stop_) break;
    std::string head = buf.substr(0, end);
    // Bytes after the blank line stay in buf as the start of the next request.
    buf.erase(0, end + 4);
    ++requests_;
    std::istringstream lines(head);
    std::string method, path;
    lines >> method >> path;
    std::string file = root_ + path;
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      const char* nf = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
      SendAll(fd, nf, std::strlen(nf));
      continue;
    }
    std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::uint64_t from = 0, to = body.size() - 1;
    bool range = false;
    auto r = head.find("Range: bytes=");
    if (r != std::string::npos && mode_ != kWholeFileForRange) {
      // For a 1000-byte file, "200-499" sets both ends, while "200-" sets only from and leaves to
      // at 999.
      range = std::sscanf(head.c_str() + r + 13, "%lu-%lu", &from, &to) >= 1;
      if (to >= body.size()) to = body.size() - 1;
    }
    std::string part = body.substr(from, to - from + 1);
    std::ostringstream h;
    h << (range ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n") << "Content-Length: " << part.size()
      << "\r\n";
    if (range) h << "Content-Range: bytes " << from << "-" << to << "/" << body.size() << "\r\n";
    h << "\r\n";
    std::string hs = h.str();
    // Content-Length already promises all of part. Of the 300 bytes in 200-499, the stall and cut
    // modes send 150, so the client is left waiting or sees the body end early.
    size_t n = mode_ == kWholeFileForRange ? part.size() : part.size() / 2;
    if (!SendAll(fd, hs.data(), hs.size()) || !SendAll(fd, part.data(), n, &sent_)) break;
    if (mode_ == kCutMidBody) break;
    if (mode_ == kStallMidBody) {
      while (!stop_) {  // hold the connection open, send nothing more
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) > 0 && recv(fd, chunk, sizeof chunk, 0) <= 0) break;
      }
      break;
    }
  }
  close(fd);
}

}  // namespace swarm
