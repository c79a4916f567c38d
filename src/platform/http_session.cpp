// A session's settings, the same on every system.
#include "platform/http_session.h"

#include "platform/http_session_settings.h"

namespace kvdl::platform {

void HttpSession::SetConnectTimeout(std::chrono::milliseconds timeout) { Settings().connectTimeout = timeout; }

// Zero is stored as 1, so the setting never asks for fewer than one attempt.
void HttpSession::SetConnectAttempts(unsigned attempts) { Settings().connectAttempts = attempts == 0 ? 1 : attempts; }

void HttpSession::SetIdleTimeout(std::chrono::seconds timeout) { Settings().idleTimeout = timeout; }

void HttpSession::SetTotalTimeout(std::chrono::milliseconds timeout) { Settings().totalTimeout = timeout; }

// Replaces the earlier callback; an empty one turns notifications off, since Emit tests it before
// calling.
void HttpSession::SetStatusCallback(HttpStatusCallback callback) { Settings().callback = std::move(callback); }

}  // namespace kvdl::platform
