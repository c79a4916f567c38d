#pragma once
// The page grabber's HTTP session: agent "VA VEVIVAZEZU", synchronous, and a
// human-readable text of the last status notification or error.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "net/fetch_bounds.h"
#include "platform/http_session.h"

namespace kvdl {

class CWebGrabSession {
 public:
  // Every request of the session fails after `totalTimeout`, and after
  // kIdleTimeout without a byte.
  explicit CWebGrabSession(std::chrono::milliseconds totalTimeout = kPageTotalTimeout);
  virtual ~CWebGrabSession();
  CWebGrabSession(const CWebGrabSession&) = delete;
  CWebGrabSession& operator=(const CWebGrabSession&) = delete;

  // Records the text for one status notification.
  virtual void OnStatusCallback(std::uintptr_t context, unsigned status, const void* info,
                                std::size_t infoLength);
  // printf-style, wide; at most 511 characters are kept.
  void SetStatus(const wchar_t* format, ...);
  const std::wstring& StatusText() const { return statusText; }

  platform::HttpSession& Internet() { return internet; }
  bool IsOpen() const { return internet.IsOpen(); }

 private:
  platform::HttpSession internet;
  std::wstring statusText;
};

}  // namespace kvdl
