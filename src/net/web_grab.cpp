/*
 * Reads a page chunk by chunk into a byte string and converts it with PageText, while progress and
 * errors go into the session's status text. The session is opened on first need and kept for later
 * fetches. The status code is stored only after the body has ended, so a failed transfer leaves it
 * at 0.
 */
#include "net/web_grab.h"

#include <chrono>
#include <cmath>

#include "platform/http_request.h"
#include "util/text.h"

namespace kvdl {

namespace {
constexpr std::size_t kChunkSize = 4095;
constexpr std::size_t kMaxErrorLength = 255;
}  // namespace

CWebGrab::~CWebGrab() = default;

std::wstring CWebGrab::LastStatusText() const {
  if (!session) return L"No Internet session could be opened";
  return session->StatusText();
}

bool CWebGrab::CreateSession() {
  session.reset();
  statusCode = 0;
  auto created = std::make_unique<CWebGrabSession>(totalTimeout_);
  // Only a session that opened is kept, so FetchPage tries again on its next call after a failure
  // here.
  if (created->IsOpen()) session = std::move(created);
  return session != nullptr;
}

bool CWebGrab::FetchPage(const std::wstring& url, std::wstring& text) {
  statusCode = 0;
  text.clear();
  if (!session && !CreateSession()) return false;

  auto file = std::make_unique<platform::HttpRequest>(session->Internet(), ToUtf8(url));
  file->SetBodyLimit(kMaxPageSize);
  if (!file->Send()) {
    // The error is copied out before the reset destroys the request that supplies it. It then goes
    // through %ls, so a percent sign in it is not read as a format.
    const std::string error = file->ErrorText().substr(0, kMaxErrorLength);
    file.reset();
    session->SetStatus(L"%ls", FromUtf8(error).c_str());
    return false;
  }

  const auto start = std::chrono::steady_clock::now();
  char buffer[kChunkSize];
  std::string body;
  for (;;) {
    const long long got = file->Read(buffer, kChunkSize);
    if (got < 0) {
      const std::string error = file->ErrorText().substr(0, kMaxErrorLength);
      file.reset();  // closing first, so its notifications cannot replace the error
      session->SetStatus(L"%ls", FromUtf8(error).c_str());
      text = PageText(body);
      return false;
    }
    if (got == 0) break;
    body.append(buffer, static_cast<std::size_t>(got));
    const long long total = static_cast<long long>(body.size());
    // Rounding to whole seconds keeps a zero out of the division below: 0.4 s becomes 0 and shows
    // no rate, while 0.6 s becomes 1, so 51200 bytes show as 50.0 Kb/s.
    const double elapsed =
        std::round(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (elapsed >= 1.0) {
      session->SetStatus(L"Read %d bytes (%0.1f Kb/s)", static_cast<int>(total), total / 1024.0 / elapsed);
    } else {
      session->SetStatus(L"Read %d bytes", static_cast<int>(total));
    }
  }
  text = PageText(body);
  statusCode = static_cast<std::uint32_t>(file->StatusCode());
  file.reset();
  // Cleared for a complete transfer whatever its status: a 404 returns false with its text filled
  // and no error message.
  session->SetStatus(L"");
  return statusCode >= 200 && statusCode <= 299;
}

}  // namespace kvdl
