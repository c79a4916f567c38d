// The WinHTTP session is not built yet: sessions do not open and requests
// fail, saying so.
#include "platform/http_request.h"
#include "platform/http_session.h"
#include "platform/windows/not_built.h"

namespace kvdl::platform {

struct HttpSessionState {};
struct HttpRequestState {};

HttpSession::HttpSession(std::string) {}
HttpSession::~HttpSession() = default;
bool HttpSession::IsOpen() const { return false; }
void HttpSession::SetConnectTimeout(std::chrono::milliseconds) {}
void HttpSession::SetConnectAttempts(unsigned) {}
void HttpSession::SetIdleTimeout(std::chrono::seconds) {}
void HttpSession::SetTotalTimeout(std::chrono::milliseconds) {}
// The callback is dropped, so no status is ever reported through it.
void HttpSession::SetStatusCallback(HttpStatusCallback) {}

HttpRequest::HttpRequest(HttpSession&, const std::string&, std::string_view, AbortSignal*) {}
HttpRequest::~HttpRequest() = default;
void HttpRequest::SetBodyLimit(std::size_t) {}
// Fails at once and stores nothing, so the status code stays 0 and the length stays -1, both
// before and after a call.
bool HttpRequest::Send() { return false; }
long HttpRequest::StatusCode() const { return 0; }
long long HttpRequest::ContentLength() const { return -1; }
// -1 marks a failure; 0 would read as the end of a body.
long long HttpRequest::Read(void*, std::size_t) { return -1; }
// The same text is given whether or not Send was called.
std::string HttpRequest::ErrorText() const { return kNotBuiltForWindows; }

}  // namespace kvdl::platform
