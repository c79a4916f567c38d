#pragma once
// One HTTP GET on a session: send it, read the status and declared length,
// then pull the body in pieces of the caller's size. Blocking; an attached
// abort signal ends any wait at once, from any thread.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/abort_signal.h"
#include "platform/http_session.h"

namespace kvdl::platform {

struct HttpRequestState;

class HttpRequest {
 public:
  // `extraHeaders`: header lines separated by CRLF (a trailing CRLF is fine).
  HttpRequest(HttpSession& session, const std::string& url, std::string_view extraHeaders = {},
              AbortSignal* abort = nullptr);
  ~HttpRequest();
  HttpRequest(const HttpRequest&) = delete;
  HttpRequest& operator=(const HttpRequest&) = delete;

  // Bounds the body at `limit` bytes; call before Send. A response that
  // declares more fails in Send; a body that turns out longer fails in Read
  // once the bound is passed, and nothing past it is ever held. ErrorText()
  // then says so.
  void SetBodyLimit(std::size_t limit);
  // Sends the request and waits for the final response's headers (redirects
  // are followed). False when no response arrived or it declares a body
  // above the limit; see ErrorText().
  bool Send();
  long StatusCode() const;
  // The declared body length, or -1 when the response declares none.
  long long ContentLength() const;
  // Reads up to `size` bytes of the body. Returns how many; 0 once the whole
  // body has arrived; -1 when the transfer failed or was aborted, including
  // a body that ended before its declared length.
  long long Read(void* buffer, std::size_t size);
  // Why Send or Read failed, in words.
  std::string ErrorText() const;

 private:
  std::unique_ptr<HttpRequestState> state_;
};

}  // namespace kvdl::platform
