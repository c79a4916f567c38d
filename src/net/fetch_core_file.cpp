#include "net/fetch_core_file.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include "net/fetch_bounds.h"
#include "platform/atomic_file.h"
#include "platform/digest.h"
#include "platform/http_request.h"
#include "platform/http_session.h"
#include "util/text.h"

namespace kvdl {

namespace {
constexpr char kApplicationName[] = "KVReziDazuda";
constexpr std::size_t kPieceSize = 10240;

CoreFileFetch Failed(CoreFileFetch::Outcome outcome, std::string reason) {
  CoreFileFetch result;
  result.outcome = outcome;
  result.reason = std::move(reason);
  return result;
}

CoreFileFetch NotReceived(std::string reason) {
  return Failed(CoreFileFetch::Outcome::kNotReceived, std::move(reason));
}
}  // namespace

CoreFileFetch FetchCoreFile(const std::wstring& url, const std::wstring& path, const std::string& acceptedSha256) {
  platform::HttpSession session(kApplicationName);
  if (!session.IsOpen()) return NotReceived("no HTTP session could be opened");
  session.SetConnectTimeout(std::chrono::milliseconds(2000));
  session.SetConnectAttempts(1);
  session.SetIdleTimeout(kCoreFileIdleTimeout);
  session.SetTotalTimeout(kCoreFileTotalTimeout);

  platform::HttpRequest request(session, ToUtf8(url));
  request.SetBodyLimit(kMaxCoreFileSize);
  if (!request.Send()) return NotReceived(request.ErrorText());
  if (request.StatusCode() != 200) return NotReceived("HTTP status " + std::to_string(request.StatusCode()));
  const long long declared = request.ContentLength();

  platform::AtomicFile file(ToUtf8(path));
  if (!file.IsOpen()) return NotReceived(std::string("cannot create a temporary file: ") + std::strerror(errno));
  long long written = 0;
  char piece[kPieceSize];
  for (;;) {
    const long long got = request.Read(piece, sizeof piece);
    // Cut short, including before the declared length.
    if (got < 0) return NotReceived(request.ErrorText() + " after " + std::to_string(written) + " bytes");
    if (got == 0) break;
    if (!file.Write(piece, static_cast<std::size_t>(got))) {
      return NotReceived(std::string("cannot write the temporary file: ") + std::strerror(errno));
    }
    written += got;
  }
  if (declared >= 0 && written != declared) {
    return NotReceived("received " + std::to_string(written) + " of the " + std::to_string(declared) +
                       " bytes declared");
  }

  // Checked on the file as written, before it takes the path's name: a
  // module that is not ours never lands there.
  platform::ReadOnlyFile installed = file.ReadBack();
  if (!installed.IsOpen()) return NotReceived("cannot read the temporary file back: " + installed.ErrorText());
  const std::string digest = platform::Sha256Hex(installed);
  if (acceptedSha256.empty() || digest != acceptedSha256) {
    return Failed(CoreFileFetch::Outcome::kRejected,
                  "SHA-256 " + (digest.empty() ? std::string("unreadable") : digest) + " of " +
                      std::to_string(written) + " bytes is not the accepted " +
                      (acceptedSha256.empty() ? std::string("(none built in)") : acceptedSha256));
  }
  if (!file.Commit()) return NotReceived(std::string("cannot move it into place: ") + std::strerror(errno));
  // Where the system holds a file against changes, it can hold this one
  // only once the writing is over: the installed file is opened anew, held,
  // and checked again under the hold, the check the load relies on.
  installed = platform::ReadOnlyFile::Open(ToUtf8(path));
  if (!installed.HoldAgainstChanges()) return NotReceived("cannot hold the installed file: " + installed.ErrorText());
  if (platform::Sha256Hex(installed) != digest) return NotReceived("the installed file changed after its check");

  CoreFileFetch result;
  result.outcome = CoreFileFetch::Outcome::kInstalled;
  result.file = std::move(installed);
  return result;
}

}  // namespace kvdl
