#include "net/async_get_http_file.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "net/download_notify.h"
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
  abortEvent.Reset();
}

void CAsyncGetHttpFile::SignalStop() { abortEvent.Set(); }

bool CAsyncGetHttpFile::OpenSession() {
  if (internet) return true;
  internet = std::make_unique<platform::HttpSession>(ToUtf8(agent));
  if (!internet->IsOpen()) {
    internet.reset();
    return false;
  }
  return true;
}

bool CAsyncGetHttpFile::OpenRequest() {
  char range[64];
  std::snprintf(range, sizeof range, "Range: bytes=%u-\r\n", resumeOffset);
  request = std::make_unique<platform::HttpRequest>(*internet, ToUtf8(url), range, &abortEvent);
  if (!request->Send()) return false;

  const long code = request->StatusCode();
  statusCode = static_cast<std::uint32_t>(code);
  if (code != 200 && code != 206) return false;

  // A length that does not fit the 32-bit count is as good as one that
  // cannot be allocated: the job fails instead of the program.
  const long long declared = request->ContentLength();
  lengthDeclared = declared >= 0;
  if (declared > static_cast<long long>(std::numeric_limits<std::uint32_t>::max())) return false;
  contentLength = lengthDeclared ? static_cast<std::uint32_t>(declared) : 0;
  if (!data.Allocate(lengthDeclared ? contentLength : kChunkSize)) return false;

  Notify(platform::MakeWParam(kDownloadAccepted, 0));
  return true;
}

bool CAsyncGetHttpFile::ReadBody() {
  std::size_t received = 0;
  // Without a declared length the body is read to its end, growing the buffer.
  while (!lengthDeclared || received < contentLength) {
    const std::size_t want = lengthDeclared ? std::min(kChunkSize, contentLength - received) : kChunkSize;
    if (!data.Reserve(received + want)) return false;
    const long long got = request->Read(data.get() + received, want);
    if (got < 0) return false;  // includes a body shorter than declared
    if (got == 0) break;
    received += static_cast<std::size_t>(got);
    if (received > std::numeric_limits<std::uint32_t>::max()) return false;
    data.get()[received] = 0;
    const unsigned percent =
        lengthDeclared ? static_cast<unsigned>(static_cast<double>(received) / contentLength * 100.0) : 0;
    Notify(platform::MakeWParam(kDownloadProgress, percent));
  }
  if (!lengthDeclared) contentLength = static_cast<std::uint32_t>(received);
  return data && contentLength != 0 && received == contentLength;
}

void CAsyncGetHttpFile::CloseRequest() { request.reset(); }

}  // namespace kvdl
