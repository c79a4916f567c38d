#pragma once
// A scripted HTTP server on 127.0.0.1 for answers a proper server never
// gives: a body shorter or longer than declared, a stall, a cut connection.
// Every connection gets the same bytes; then the server closes it or holds
// it open in silence until the server is destroyed.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "loopback_socket.h"

class RawHttpServer {
 public:
  enum class After { kClose, kStall };

  RawHttpServer(std::string response, After after) : response_(std::move(response)), after_(after) {
    listen_ = loopback::Bound(SOCK_STREAM, port_);
    listen(listen_, 8);
    // The server thread waits on this socket too: a datagram to it says stop.
    stop_ = loopback::Bound(SOCK_DGRAM, stopPort_);
    thread_ = std::thread([this] { Serve(); });
  }

  ~RawHttpServer() {
    loopback::Knock(stop_, stopPort_);
    thread_.join();
    loopback::Close(listen_);
    loopback::Close(stop_);
  }

  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  std::wstring WideUrl(const std::string& path) const {
    const std::string url = Url(path);
    return std::wstring(url.begin(), url.end());
  }
  // Connections accepted, and requests whose headers have arrived.
  int ConnectionCount() const { return connections_.load(); }
  int RequestCount() const { return requests_.load(); }
  std::string LastRequest() {
    std::lock_guard<std::mutex> lock(mutex_);
    return heads_.empty() ? std::string() : heads_.back();
  }
  // Every request's head, in the order they arrived.
  std::vector<std::string> Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return heads_;
  }

 private:
  // Waits until `fd` is readable; false when the server is stopping.
  bool WaitReadable(loopback::Socket s) {
    pollfd fds[2] = {{s, POLLIN, 0}, {stop_, POLLIN, 0}};
    while (loopback::Poll(fds, 2) < 0) {
    }
    return (fds[1].revents & POLLIN) == 0;
  }

  void Serve() {
    while (WaitReadable(listen_)) {
      const loopback::Socket connection = loopback::Accept(listen_);
      if (connection == loopback::kNoSocket) continue;
      ++connections_;
      Answer(connection);
      loopback::Close(connection);
    }
  }

  void Answer(loopback::Socket connection) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      if (!WaitReadable(connection)) return;
      const long got = loopback::Receive(connection, buffer, sizeof buffer);
      if (got <= 0) return;
      request.append(buffer, static_cast<size_t>(got));
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      heads_.push_back(request);
    }
    ++requests_;
    loopback::SendAll(connection, response_.data(), response_.size());
    if (after_ == After::kStall) {
      while (WaitReadable(connection)) {
        if (loopback::Receive(connection, buffer, sizeof buffer) <= 0) break;
      }
    }
  }

  std::string response_;
  After after_;
  loopback::Socket listen_ = loopback::kNoSocket;
  int port_ = 0;
  loopback::Socket stop_ = loopback::kNoSocket;
  int stopPort_ = 0;
  std::thread thread_;
  std::atomic<int> connections_{0};
  std::atomic<int> requests_{0};
  std::mutex mutex_;  // guards heads_ (the server thread writes, the test reads)
  std::vector<std::string> heads_;
};

// A response head with a declared length, followed by `body`.
inline std::string DeclaredResponse(const std::string& declaredLength, const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + declaredLength + "\r\nConnection: close\r\n\r\n" + body;
}
