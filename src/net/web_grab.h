#pragma once
// Fetches a small text page synchronously (the configuration page). After
// FetchPage the last-status text is empty when the transfer ran to its end
// and holds the error message when connecting or reading failed.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "net/fetch_bounds.h"
#include "net/web_grab_session.h"

namespace kvdl::platform {
class HttpRequest;
}

namespace kvdl {

class CWebGrab {
 public:
  // A fetch that has not ended `totalTimeout` after it started fails, as
  // does one that receives nothing for kIdleTimeout.
  explicit CWebGrab(std::chrono::milliseconds totalTimeout = kPageTotalTimeout) : totalTimeout_(totalTimeout) {}
  virtual ~CWebGrab();
  CWebGrab(const CWebGrab&) = delete;
  CWebGrab& operator=(const CWebGrab&) = delete;

  // True when the page was read with a status in 200..299. `text` holds
  // what was read, bytes widened one to one, up to the first zero byte;
  // also on failure. A page above kMaxPageSize fails with a status text
  // that says so.
  bool FetchPage(const std::wstring& url, std::wstring& text);
  std::wstring LastStatusText() const;
  // Status code of the last fetch; 0 until a response has been read.
  std::uint32_t StatusCode() const { return statusCode; }

 private:
  bool CreateSession();

  std::chrono::milliseconds totalTimeout_;
  std::unique_ptr<CWebGrabSession> session;
  std::uint32_t statusCode = 0;
};

}  // namespace kvdl
