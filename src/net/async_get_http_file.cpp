/*
 * Runs one download on the worker thread as a chain of session, request and body, where the first
 * step to fail records its reason and stops the rest. The job is set up before the thread runs,
 * the worker then fills the result fields, and the final notification hands them to the owner. The
 * abort event is shared with the request, so setting it from outside ends a transfer in progress.
 */
#include "net/async_get_http_file.h"

#include <algorithm>
#include <cstdio>

#include "net/download_notify.h"
#include "net/fetch_bounds.h"
#include "util/text.h"

namespace kvdl {

namespace {
constexpr std::size_t kMaxUrlLength = 1023;
constexpr std::size_t kChunkSize = 1024;
}  // namespace

CAsyncGetHttpFile::~CAsyncGetHttpFile() {
  // End the job while the members it uses still exist.
  abortEvent.Set();
  ReleaseThread();
}

std::uint32_t CAsyncGetHttpFile::GetHttpFileThreadProc(void* param) {
  auto* self = static_cast<CAsyncGetHttpFile*>(param);
  const bool ok = self->OpenSession() && self->OpenRequest() && self->ReadBody();
  // The request is closed before the final report, because the owner may turn to the next job as
  // soon as that arrives.
  self->CloseRequest();
  self->Notify(platform::MakeWParam(ok ? kDownloadDone : kDownloadFailed, 0));
  return ok ? 0 : static_cast<std::uint32_t>(-1);
}

void CAsyncGetHttpFile::SetUpJob(std::wstring_view jobUrl, std::uint32_t offset) {
  request.reset();
  url.assign(jobUrl.substr(0, kMaxUrlLength));
  resumeOffset = offset;
  statusCode = 0;
  contentLength = 0;
  failure.clear();
  // A stop left over from the previous job would otherwise end this one too.
  abortEvent.Reset();
}

void CAsyncGetHttpFile::SignalStop() { abortEvent.Set(); }

bool CAsyncGetHttpFile::Fail(std::string reason) {
  failure = std::move(reason);
  return false;
}

bool CAsyncGetHttpFile::OpenSession() {
  if (internet) return true;
  internet = std::make_unique<platform::HttpSession>(ToUtf8(agent));
  if (!internet->IsOpen()) {
    // Dropped so that the next job tries again instead of taking the unusable session for an open
    // one.
    internet.reset();
    return Fail("no HTTP session could be opened");
  }
  internet->SetIdleTimeout(kIdleTimeout);
  internet->SetTotalTimeout(kTorrentTotalTimeout);
  return true;
}

bool CAsyncGetHttpFile::OpenRequest() {
  char range[64];
  // The header is sent for offset 0 as well, as "bytes=0-", so a server may answer 206 even to a
  // full download; both codes are accepted below.
  std::snprintf(range, sizeof range, "Range: bytes=%u-\r\n", resumeOffset);
  request = std::make_unique<platform::HttpRequest>(*internet, ToUtf8(url), range, &abortEvent);
  request->SetBodyLimit(kMaxTorrentSize);
  if (!request->Send()) return Fail(request->ErrorText());

  const long code = request->StatusCode();
  statusCode = static_cast<std::uint32_t>(code);
  if (code != 200 && code != 206) return Fail("HTTP status " + std::to_string(code));

  // Within the bound: the request refused a longer declared length.
  const long long declared = request->ContentLength();
  lengthDeclared = declared >= 0;
  contentLength = lengthDeclared ? static_cast<std::uint32_t>(declared) : 0;
  if (!data.Allocate(lengthDeclared ? contentLength : kChunkSize)) return Fail("out of memory");

  Notify(platform::MakeWParam(kDownloadAccepted, 0));
  return true;
}

bool CAsyncGetHttpFile::ReadBody() {
  std::size_t received = 0;
  // Without a declared length the body is read to its end, growing the
  // buffer up to the bound and no further.
  const std::size_t limit = lengthDeclared ? contentLength : kMaxTorrentSize;
  // A declared length of 2500 is read in requests of at most 1024, 1024 and 452 bytes. A declared
  // length of 0 skips the loop and fails below as an empty body.
  while (!lengthDeclared || received < contentLength) {
    if (received == limit) {
      // The buffer is full: either the body ends here or the request
      // refuses what goes past the bound.
      char probe;
      // Reached only without a declared length, once exactly kMaxTorrentSize bytes are in; a read
      // of 0 means the body ended right on the bound.
      if (request->Read(&probe, 1) != 0) return Fail(request->ErrorText());
      break;
    }
    const std::size_t want = std::min(kChunkSize, limit - received);
    if (!data.Reserve(received + want, limit)) return Fail("out of memory");
    const long long got = request->Read(data.get() + received, want);
    // Includes a body shorter than declared.
    if (got < 0) return Fail(request->ErrorText() + " after " + std::to_string(received) + " bytes");
    if (got == 0) break;
    received += static_cast<std::size_t>(got);
    // This index is valid even when the buffer is full, thanks to the extra byte past its
    // capacity.
    data.get()[received] = 0;
    const unsigned percent =
        lengthDeclared ? static_cast<unsigned>(static_cast<double>(received) / contentLength * 100.0) : 0;
    Notify(platform::MakeWParam(kDownloadProgress, percent));
  }
  if (!lengthDeclared) contentLength = static_cast<std::uint32_t>(received);
  if (!data || contentLength == 0) return Fail("the body is empty");
  if (received != contentLength) {
    return Fail("received " + std::to_string(received) + " of the " + std::to_string(contentLength) +
                " bytes declared");
  }
  return true;
}

void CAsyncGetHttpFile::CloseRequest() { request.reset(); }

}  // namespace kvdl
