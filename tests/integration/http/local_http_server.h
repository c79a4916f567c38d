#pragma once
// A well-behaved HTTP server on 127.0.0.1 for one test, with a record of
// the requests it received.
#include <httplib.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct SeenRequest {
  std::string path;
  std::string range;
  std::string agent;
  int remotePort = 0;
};

class LocalHttpServer {
 public:
  LocalHttpServer() {
#ifdef _WIN32
    // Under Wine an idle client connection outlives its WinHTTP session by
    // 30 s (the pool is the process's), and stopping waits for the
    // server's connections to end: a short keep-alive ends them sooner. The
    // requests that should share a connection follow each other at once.
    server_.set_keep_alive_timeout(2);
#else
    server_.set_keep_alive_timeout(60);
#endif
    // Recorded before the answer goes out, so a client that has its answer
    // finds its request in the record.
    server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
      std::lock_guard<std::mutex> lock(mutex_);
      seen_.push_back({req.path, req.get_header_value("Range"), req.get_header_value("User-Agent"),
                       req.remote_port});
      return httplib::Server::HandlerResponse::Unhandled;
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    // The socket listens already; connections wait in its backlog.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~LocalHttpServer() {
    // stop() only reaches a server loop that has started.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!server_.is_running() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    server_.stop();
    thread_.join();
  }

  httplib::Server& server() { return server_; }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  std::wstring WideUrl(const std::string& path) const {
    const std::string url = Url(path);
    return std::wstring(url.begin(), url.end());
  }
  std::vector<SeenRequest> Seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }
  // The latest request; an empty record when none came.
  SeenRequest Last() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_.empty() ? SeenRequest{} : seen_.back();
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;  // guards seen_ (the server thread adds, the test reads)
  std::vector<SeenRequest> seen_;
};
