#pragma once
// A scripted HTTP server on 127.0.0.1 for answers a proper server never
// gives: a body shorter or longer than declared, a stall, a cut connection.
// Every connection gets the same bytes; then the server closes it or holds
// it open in silence until the server is destroyed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class RawHttpServer {
 public:
  enum class After { kClose, kStall };

  RawHttpServer(std::string response, After after) : response_(std::move(response)), after_(after) {
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listen_, 8);
    socklen_t length = sizeof address;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    if (pipe(stop_) != 0) stop_[0] = stop_[1] = -1;
    thread_ = std::thread([this] { Serve(); });
  }

  ~RawHttpServer() {
    (void)!write(stop_[1], "x", 1);
    thread_.join();
    close(listen_);
    close(stop_[0]);
    close(stop_[1]);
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
  bool WaitReadable(int fd) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    while (poll(fds, 2, -1) < 0) {
    }
    return (fds[1].revents & POLLIN) == 0;
  }

  void Serve() {
    while (WaitReadable(listen_)) {
      const int connection = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      ++connections_;
      Answer(connection);
      close(connection);
    }
  }

  void Answer(int connection) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      if (!WaitReadable(connection)) return;
      const ssize_t got = read(connection, buffer, sizeof buffer);
      if (got <= 0) return;
      request.append(buffer, static_cast<size_t>(got));
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      heads_.push_back(request);
    }
    ++requests_;
    (void)!send(connection, response_.data(), response_.size(), MSG_NOSIGNAL);
    if (after_ == After::kStall) {
      while (WaitReadable(connection)) {
        if (read(connection, buffer, sizeof buffer) <= 0) break;
      }
    }
  }

  std::string response_;
  After after_;
  int listen_ = -1;
  int port_ = 0;
  int stop_[2] = {-1, -1};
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
