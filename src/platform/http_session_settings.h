#pragma once
// What every request of a session carries, the same on every system: its
// bounds and whom it tells of its progress. Each system's session state
// builds on it.
#include <chrono>
#include <string_view>

#include "platform/http_status.h"

namespace kvdl::platform {

struct HttpSessionSettings {
  std::chrono::milliseconds connectTimeout{60000};
  unsigned connectAttempts = 1;
  std::chrono::seconds idleTimeout{0};
  std::chrono::milliseconds totalTimeout{0};
  HttpStatusCallback callback;

  void Emit(HttpStatus status, std::string_view info = {}) const {
    if (callback) callback(status, info);
  }
};

}  // namespace kvdl::platform
