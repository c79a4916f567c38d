#pragma once
// What an HTTP session shares with its requests (WinHTTP side).
#include <windows.h>
#include <winhttp.h>

#include "platform/http_session_settings.h"

namespace kvdl::platform {

struct HttpSessionState : HttpSessionSettings {
  HINTERNET handle = nullptr;  // asynchronous; owns the cache of open connections
};

}  // namespace kvdl::platform
