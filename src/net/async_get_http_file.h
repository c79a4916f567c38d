#pragma once
// Downloads one HTTP resource into memory on a worker thread and reports
// to a window: WM_DOWNLOAD_NOTIFY-style codes 3 (response accepted), 2 with a
// percentage after every chunk, then exactly one of 1 (done) or 0 (failed).
// The session outlives the job and is reused by the next one. A body above
// kMaxTorrentSize, a transfer silent for kIdleTimeout, or one that has not
// ended kTorrentTotalTimeout after it started, fails the job.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "net/body_buffer.h"
#include "net/single_thread_manager.h"
#include "platform/abort_signal.h"
#include "platform/http_request.h"
#include "platform/http_session.h"

namespace kvdl {

class CAsyncGetHttpFile : public CSingleThreadManager {
 public:
  CAsyncGetHttpFile() = default;
  ~CAsyncGetHttpFile() override;

  // The routine to hand to Create(); its argument is the getter.
  static std::uint32_t GetHttpFileThreadProc(void* getter);

  // Job set-up, after Create() and before Resume(): the URL (cut to its
  // first 1023 characters), counters cleared, stop request withdrawn.
  void SetUpJob(std::wstring_view jobUrl, std::uint32_t offset = 0);

  // Ends the running job; it reports 0.
  void SignalStop() override;

  // Results, for the owner after report 1. The buffer stays the getter's
  // until the next job accepts a response or the getter is destroyed.
  // Virtual so that a scripted getter in tests can answer for itself.
  virtual const unsigned char* Data() const { return data.get(); }
  virtual std::uint32_t ContentLength() const { return contentLength; }
  virtual std::uint32_t StatusCode() const { return statusCode; }
  // Why the job failed, in words for the operator; for the owner after
  // report 0, empty after report 1.
  virtual const std::string& FailureReason() const { return failure; }

  // User agent of the session; empty sends none.
  std::wstring agent;

 private:
  bool OpenSession();
  bool OpenRequest();
  bool ReadBody();
  void CloseRequest();
  // Records why the job fails; always false.
  bool Fail(std::string reason);

  platform::AbortSignal abortEvent;
  BodyBuffer data;
  std::unique_ptr<platform::HttpSession> internet;
  std::unique_ptr<platform::HttpRequest> request;
  std::wstring url;
  std::uint32_t resumeOffset = 0;
  std::uint32_t statusCode = 0;
  std::uint32_t contentLength = 0;
  bool lengthDeclared = false;
  std::string failure;
};

}  // namespace kvdl
