#pragma once
// An HTTP client session: agent name, connection settings, status
// notifications, and the connections kept open between its requests.
// The user's proxy settings apply: on Linux the proxy variables (http_proxy,
// https_proxy, all_proxy, no_proxy), on Windows the system's. A session
// serves one request at a time; it may be used from different threads one
// after the other.
#include <chrono>
#include <memory>
#include <string>

#include "platform/http_status.h"

namespace kvdl::platform {

struct HttpSessionState;
struct HttpSessionSettings;

class HttpSession {
 public:
  // An empty agent sends no User-Agent header.
  explicit HttpSession(std::string agent);
  ~HttpSession();
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;

  bool IsOpen() const;
  // Time allowed to establish a connection; 60 s unless set.
  void SetConnectTimeout(std::chrono::milliseconds timeout);
  // How many times a request tries to connect before it fails; 1 unless set.
  void SetConnectAttempts(unsigned attempts);
  // A transfer that receives nothing for this long fails; 0 (the default)
  // waits for ever, leaving it to an abort signal to end a stalled transfer.
  void SetIdleTimeout(std::chrono::seconds timeout);
  // A request that has not ended this long after it started fails; 0 (the
  // default) sets no limit.
  void SetTotalTimeout(std::chrono::milliseconds timeout);
  void SetStatusCallback(HttpStatusCallback callback);

 private:
  friend class HttpRequest;
  // The part of the state every system shares (the state builds on it).
  HttpSessionSettings& Settings();
  std::unique_ptr<HttpSessionState> state_;
};

}  // namespace kvdl::platform
