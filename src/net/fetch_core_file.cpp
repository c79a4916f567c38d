#include "net/fetch_core_file.h"

#include <chrono>

#include "platform/atomic_file.h"
#include "platform/http_request.h"
#include "platform/http_session.h"
#include "util/text.h"

namespace kvdl {

namespace {
constexpr char kApplicationName[] = "KVReziDazuda";
constexpr std::size_t kPieceSize = 10240;
}  // namespace

bool FetchCoreFile(const std::wstring& url, const std::wstring& path) {
  platform::HttpSession session(kApplicationName);
  if (!session.IsOpen()) return false;
  session.SetConnectTimeout(std::chrono::milliseconds(2000));
  session.SetConnectAttempts(1);
  // The window waits for this transfer; a silent server must not hold it for ever.
  session.SetIdleTimeout(std::chrono::seconds(60));

  platform::HttpRequest request(session, ToUtf8(url));
  if (!request.Send() || request.StatusCode() != 200) return false;

  platform::AtomicFile file(ToUtf8(path));
  if (!file.IsOpen()) return false;
  const long long declared = request.ContentLength();
  long long written = 0;
  char piece[kPieceSize];
  for (;;) {
    const long long got = request.Read(piece, sizeof piece);
    if (got < 0) return false;  // cut short, including before the declared length
    if (got == 0) break;
    if (!file.Write(piece, static_cast<std::size_t>(got))) return false;
    written += got;
  }
  if (declared >= 0 && written != declared) return false;
  return file.Commit();
}

}  // namespace kvdl
