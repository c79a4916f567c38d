/*
 * Sends one GET and gathers a bounded body. A failure at any stage returns what is there so far:
 * status 0 when the session or the send failed, otherwise the status with whatever part of the
 * body arrived.
 */
#include "net/report_get.h"

#include <algorithm>

#include "platform/http_request.h"
#include "platform/http_session.h"
#include "util/text.h"

namespace kvdl {

ReportAnswer SendReportGet(const std::wstring& url, const std::wstring& agent) {
  ReportAnswer answer;
  platform::HttpSession session(ToUtf8(agent));
  if (!session.IsOpen()) return answer;
  session.SetConnectTimeout(kReportConnectTimeout);
  session.SetTotalTimeout(kReportTotalTimeout);
  platform::HttpRequest request(session, ToUtf8(url));
  if (!request.Send()) return answer;
  answer.statusCode = static_cast<std::uint32_t>(request.StatusCode());
  char buffer[4096];
  while (answer.body.size() < kReportBodyLimit) {
    const long long got = request.Read(buffer, sizeof buffer);
    if (got <= 0) break;
    // The last chunk is cut to fit: with 65000 bytes held, room is 536, so a full 4096-byte read
    // adds only 536.
    const std::size_t room = kReportBodyLimit - answer.body.size();
    answer.body.append(buffer, std::min(static_cast<std::size_t>(got), room));
  }
  return answer;
}

}  // namespace kvdl
