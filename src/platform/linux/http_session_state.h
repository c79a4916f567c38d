#pragma once
// What an HTTP session shares with its requests (libcurl side).
#include <curl/curl.h>

#include <chrono>
#include <string>
#include <string_view>

#include "platform/http_status.h"

namespace kvdl::platform {

struct HttpSessionState {
  CURLM* multi = nullptr;  // owns the cache of open connections
  std::string agent;
  std::chrono::milliseconds connectTimeout{60000};
  unsigned connectAttempts = 1;
  std::chrono::seconds idleTimeout{0};
  std::chrono::milliseconds totalTimeout{0};
  HttpStatusCallback callback;

  void Emit(HttpStatus status, std::string_view info = {}) const {
    if (callback) callback(status, info);
  }
};

// Sets the options every request of the session carries.
void ApplySessionOptions(HttpSessionState& state, CURL* easy);

}  // namespace kvdl::platform
