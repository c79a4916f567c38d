#pragma once
// What an HTTP session shares with its requests (libcurl side).
#include <curl/curl.h>

#include <string>

#include "platform/http_session_settings.h"

namespace kvdl::platform {

struct HttpSessionState : HttpSessionSettings {
  CURLM* multi = nullptr;  // owns the cache of open connections
  std::string agent;
};

// Sets the options every request of the session carries.
void ApplySessionOptions(HttpSessionState& state, CURL* easy);

}  // namespace kvdl::platform
