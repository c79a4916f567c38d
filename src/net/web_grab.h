#pragma once
// Fetches a small text page synchronously (the configuration page). After
// FetchPage the last-status text is empty when the transfer ran to its end
// and holds the error message when connecting or reading failed.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "net/web_grab_session.h"

namespace kvdl::platform {
class HttpRequest;
}

namespace kvdl {

class CWebGrab {
 public:
  // A configuration page is a few kilobytes; a larger answer than this is
  // not one, and reading it would only cost the player time and memory.
  static constexpr std::size_t kMaxPageSize = std::size_t{8} << 20;

  CWebGrab() = default;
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
  // Ends a fetch whose page is too large: the failure the caller sees.
  bool Refuse(std::unique_ptr<platform::HttpRequest> file);

  std::unique_ptr<CWebGrabSession> session;
  std::uint32_t statusCode = 0;
};

}  // namespace kvdl
