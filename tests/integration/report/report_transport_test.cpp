// The reports' transport when the name server does not answer: no report
// waits for the lookup beyond its own bound, and the event reports keep
// their order off the caller's thread. The slow names never leave the
// process (slow_resolver.h); the reports that arrive go to 127.0.0.1.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "raw_http_server.h"
#include "report/event_report_queue.h"
#include "report/report_requests.h"
#include "slow_resolver.h"

namespace {

using namespace std::chrono_literals;

// Far beyond every bound: a call still running then waits for the lookup.
constexpr auto kWatchdog = 60s;
const wchar_t kSlowLog[] = L"http://reports.slow.test/log?status=2";

const char kOk[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";

// Runs `call` and reports whether it returned before the watchdog; a call
// that did not waits for the lookup, so the lookup is let go for it to end.
bool ReturnsWhileTheLookupHangs(const std::function<void()>& call) {
  auto done = std::async(std::launch::async, call);
  if (done.wait_for(kWatchdog) == std::future_status::ready) return true;
  slow_resolver::Release();
  return false;
}

std::vector<std::string> Targets(RawHttpServer& server) {
  std::vector<std::string> targets;
  for (const std::string& head : server.Requests()) {
    targets.push_back(head.substr(4, head.find(' ', 4) - 4));  // "GET <target> HTTP/1.1"
  }
  return targets;
}

// Each kind of report ends within its bound while its name lookup is still
// under way: the request does not wait for the resolver's thread.
TEST(ReportTransport, UnansweredNameLookupDoesNotHoldTheReport) {
  const std::pair<const char*, std::function<void()>> reports[] = {
      {"event", [] { kvdl::SendEventReportRequest(kSlowLog); }},
      {"periodic", [] { kvdl::SendPeriodicReportRequest(L"http://reports.slow.test/rep?name=game"); }},
  };
  for (const auto& [kind, send] : reports) {
    slow_resolver::Hold hold;
    EXPECT_TRUE(ReturnsWhileTheLookupHangs(send)) << kind;
    EXPECT_EQ(slow_resolver::Waiting(), 1) << kind << ": the lookup was not under way any more";
  }
}

// A report stuck on its name does not hold up the caller or the reports
// after it: they go out in the order they were made, each once, and none is
// lost when the queue drains at the end.
TEST(EventReportQueue, KeepsOrderBehindAReportStuckOnItsName) {
  slow_resolver::Hold hold;
  RawHttpServer server(kOk, RawHttpServer::After::kClose);
  kvdl::EventReportQueue queue;
  EXPECT_TRUE(ReturnsWhileTheLookupHangs([&] {
    queue.Add(kSlowLog);
    for (const char* status : {"3", "1", "9"}) queue.Add(server.WideUrl(std::string("/log?status=") + status));
  }));
  ASSERT_TRUE(slow_resolver::WaitForLookups(1));
  EXPECT_TRUE(queue.Drain(kWatchdog));
  EXPECT_EQ(Targets(server), (std::vector<std::string>{"/log?status=3", "/log?status=1", "/log?status=9"}));

  // The worker starts again for a report made after a drain.
  queue.Add(server.WideUrl("/log?status=7"));
  EXPECT_TRUE(queue.Drain(kWatchdog));
  EXPECT_EQ(Targets(server).back(), "/log?status=7");
  EXPECT_EQ(server.RequestCount(), 4);
}

// At the end the queue waits no longer than its bound, even for a report
// whose name lookup never ends: that report is cut, the rest dropped.
TEST(EventReportQueue, DrainBoundCutsAReportStuckOnItsName) {
  slow_resolver::Hold hold;
  RawHttpServer server(kOk, RawHttpServer::After::kClose);
  kvdl::EventReportQueue queue;
  queue.Add(kSlowLog);
  queue.Add(server.WideUrl("/log?status=1"));
  ASSERT_TRUE(slow_resolver::WaitForLookups(1));
  bool sent = true;
  EXPECT_TRUE(ReturnsWhileTheLookupHangs([&] { sent = queue.Drain(1ms); }));
  EXPECT_FALSE(sent);
  EXPECT_EQ(server.ConnectionCount(), 0);
}

}  // namespace
