/*
 * Carries out the HTTP exchange for a report address that is already built. The periodic exchange
 * runs on a worker thread that shares a request object with the waiting caller, who raises the cut
 * when time runs out, joins the worker and logs the answer. The event exchange blocks the calling
 * thread, held in check by the session's timeouts and the caller's signal.
 */
#include "report/report_requests.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

#include "platform/abort_signal.h"
#include "platform/http_request.h"
#include "platform/http_session.h"
#include "util/log_text.h"
#include "util/text.h"
#include "util/web_address.h"

namespace kvdl {

namespace {

using namespace std::chrono_literals;

constexpr char kPeriodicAgent[] = "Microsoft Internet Browser";
// Sent as the request's own headers: its User-Agent replaces the session's,
// so the server sees this one alone.
constexpr char kPeriodicHeaders[] =
    "Accept: text/*\r\nUser-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; "
    "POTU(RR:27082316:0:5205253); .NET CLR 1.0.3705; .NET CLR 2.0.50727; .NET CLR 1.1.FDM)\r\n";
// Counted from the start of the caller's wait, so it covers the whole exchange and not just the
// connecting.
constexpr auto kPeriodicCut = 5000ms;
constexpr auto kPeriodicConnectTimeout = 5000ms;

constexpr char kEventAgent[] = "KV_ZT_DOWNLOADER";
constexpr auto kEventConnectTimeout = 5s;
constexpr auto kEventTotalTimeout = 10s;

// Each line of the body followed by "\n", as a line-by-line reader gives it.
std::string ResponseLines(std::string_view body) {
  // A last line without an end gains one: "a\r\nb" gives "a\nb\n". An empty body gives an empty
  // text.
  std::string text;
  while (!body.empty()) {
    const std::size_t end = body.find('\n');
    std::string_view line = body.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    text.append(line);
    text += '\n';
    if (end == std::string_view::npos) break;
    body.remove_prefix(end + 1);
  }
  return text;
}

// Shared by the waiting thread and the worker; outlives the worker.
struct PeriodicRequest {
  std::string address;
  // Written by the worker without the mutex; the waiting thread may read it only after the join.
  std::string response;
  platform::AbortSignal cut;  // raised by the waiting thread; the worker closes the connection
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
};

void FetchPeriodicReport(PeriodicRequest& request) {
  if (!IsPlainHttpAddress(request.address)) return;
  platform::HttpSession session(kPeriodicAgent);
  session.SetConnectTimeout(kPeriodicConnectTimeout);
  platform::HttpRequest http(session, request.address, kPeriodicHeaders, &request.cut);
  if (!http.Send() || http.StatusCode() >= 400) return;
  std::string body;
  char buffer[4096];
  long long got = 0;
  while ((got = http.Read(buffer, sizeof buffer)) > 0) body.append(buffer, static_cast<std::size_t>(got));
  // Reached however the reading ended, so a body that broke off is kept as far as it came. The
  // early returns above leave the response empty, and nothing is logged.
  request.response = ResponseLines(body);
}

}  // namespace

void SendPeriodicReportRequest(const std::wstring& address) {
  PeriodicRequest request;
  request.address = ToUtf8(address);
  std::thread worker;
  try {
    worker = std::thread([&request] {
      FetchPeriodicReport(request);
      // Under the mutex, so that the notice cannot fall between the waiter's check of done and its
      // sleep.
      std::lock_guard<std::mutex> lock(request.mutex);
      request.done = true;
      request.ended.notify_one();
    });
  } catch (const std::system_error&) {
    return;
  }
  {
    std::unique_lock<std::mutex> lock(request.mutex);
    // The predicate also covers a worker that finished before the wait began.
    if (!request.ended.wait_for(lock, kPeriodicCut, [&request] { return request.done; })) request.cut.Set();
  }
  // The worker holds a reference to this stack frame's request, so it must end before the function
  // returns, cut or not.
  worker.join();
  if (!request.response.empty()) {
    std::string_view answer = request.response;
    if (answer.ends_with('\n')) answer.remove_suffix(1);  // the line's own end
    Log({"the report server answered: ", answer});
  }
}

void SendEventReportRequest(const std::wstring& address, platform::AbortSignal* cut) {
  platform::HttpSession session(kEventAgent);
  session.SetConnectTimeout(kEventConnectTimeout);
  session.SetTotalTimeout(kEventTotalTimeout);
  platform::HttpRequest http(session, ToUtf8(address), {}, cut);
  http.Send();
}

}  // namespace kvdl
