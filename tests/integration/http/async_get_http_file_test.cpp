#include "net/async_get_http_file.h"
// Before the test servers' headers: on Windows they bring in windows.h,
// whose WM_USER macro would replace the constant this header uses.
#include "net/download_notify.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "local_http_server.h"
#include "net/fetch_bounds.h"
#include "oversized_body.h"
#include "peak_memory.h"
#include "sanitized_build.h"
#include "raw_http_server.h"
#include "report_recorder.h"

namespace {

using kvdl::CAsyncGetHttpFile;
using kvdl::testing::PeakResidentBytes;

std::string Pattern(size_t size) {
  std::string body(size, '\0');
  for (size_t i = 0; i < size; ++i) body[i] = static_cast<char>('a' + i % 26);
  return body;
}

std::string Received(const CAsyncGetHttpFile& getter) {
  return std::string(reinterpret_cast<const char*>(getter.Data()), getter.ContentLength());
}

// Shape of a successful job: 3, then 2 with rising percentages ending at
// `lastPercent`, then 1.
void ExpectSuccessfulReports(const std::vector<Report>& reports, unsigned lastPercent) {
  ASSERT_GE(reports.size(), 3u);
  EXPECT_EQ(reports.front(), (Report{kvdl::kDownloadAccepted, 0}));
  EXPECT_EQ(reports.back(), (Report{kvdl::kDownloadDone, 0}));
  unsigned previous = 0;
  for (size_t i = 1; i + 1 < reports.size(); ++i) {
    EXPECT_EQ(reports[i].code, kvdl::kDownloadProgress);
    EXPECT_GE(reports[i].value, previous);
    previous = reports[i].value;
  }
  EXPECT_EQ(reports[reports.size() - 2].value, lastPercent);
}

// Polls (bounded) until the raw server has received `count` requests.
bool WaitForRequests(const RawHttpServer& server, int count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (server.RequestCount() < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST(AsyncGetHttpFile, Accepts200And206WithARangeHeaderFromByteZero) {
  LocalHttpServer server;
  const std::string body = Pattern(3000);
  server.server().Get("/full", [&](const httplib::Request&, httplib::Response& res) {
    res.status = 200;
    res.set_content(body, "application/x-bittorrent");
  });
  server.server().Get("/partial", [&](const httplib::Request&, httplib::Response& res) {
    res.status = 206;
    res.set_header("Content-Range", "bytes 0-2999/3000");
    res.set_content(body, "application/x-bittorrent");
  });
  for (const auto& [path, code] : {std::pair{"/full", 200u}, std::pair{"/partial", 206u}}) {
    SCOPED_TRACE(path);
    CAsyncGetHttpFile getter;
    ReportRecorder window;
    ASSERT_TRUE(StartJob(getter, window, server.WideUrl(path)));
    ASSERT_TRUE(window.WaitForEnd());
    ExpectSuccessfulReports(window.reports, 100);
    ASSERT_EQ(window.reports.size(), 2u + 3u);  // 3000 bytes arrive in chunks of at most 1024
    // Each percentage is the share received so far, not a whole-number quotient.
    EXPECT_EQ(window.reports[1].value, 34u);  // 1024 of 3000
    EXPECT_EQ(window.reports[2].value, 68u);  // 2048 of 3000
    EXPECT_EQ(getter.StatusCode(), code);
    EXPECT_EQ(Received(getter), body);
    EXPECT_EQ(getter.Data()[getter.ContentLength()], 0);
    EXPECT_EQ(server.Last().range, "bytes=0-");
    EXPECT_EQ(getter.FailureReason(), "");
  }
}

TEST(AsyncGetHttpFile, ErrorStatusFailsWithoutAcceptingTheResponse) {
  LocalHttpServer server;
  server.server().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("<html>not here</html>", "text/html");
  });
  CAsyncGetHttpFile getter;
  ReportRecorder window;
  ASSERT_TRUE(StartJob(getter, window, server.WideUrl("/missing")));
  ASSERT_TRUE(window.WaitForEnd());
  EXPECT_EQ(window.Codes(), (std::vector<unsigned>{kvdl::kDownloadFailed}));
  EXPECT_EQ(getter.StatusCode(), 404u);
  EXPECT_EQ(getter.FailureReason(), "HTTP status 404");
}

TEST(AsyncGetHttpFile, BodyWithoutDeclaredLengthIsReadToItsEnd) {
  LocalHttpServer server;
  const std::string body = Pattern(5000);
  server.server().Get("/chunked", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/x-bittorrent", [&](size_t offset, httplib::DataSink& sink) {
      if (offset < body.size()) {
        sink.write(body.data() + offset, std::min<size_t>(700, body.size() - offset));
      } else {
        sink.done();
      }
      return true;
    });
  });
  CAsyncGetHttpFile getter;
  ReportRecorder window;
  ASSERT_TRUE(StartJob(getter, window, server.WideUrl("/chunked")));
  ASSERT_TRUE(window.WaitForEnd());
  ExpectSuccessfulReports(window.reports, 0);  // no length, no percentage
  EXPECT_EQ(getter.ContentLength(), body.size());
  EXPECT_EQ(Received(getter), body);
  EXPECT_EQ(getter.Data()[getter.ContentLength()], 0);
}

struct MalformedCase {
  const char* name;
  std::string response;
  std::vector<unsigned> codes;  // reports, with the run of progress reports collapsed
  std::string body;             // expected result when the job succeeds
};

std::vector<unsigned> Collapsed(const std::vector<unsigned>& codes) {
  std::vector<unsigned> out;
  for (unsigned c : codes) {
    if (c != kvdl::kDownloadProgress || out.empty() || out.back() != kvdl::kDownloadProgress) out.push_back(c);
  }
  return out;
}

TEST(AsyncGetHttpFile, DeclaredLengthsThatDoNotMatchTheBody) {
  const std::vector<MalformedCase> cases = {
      {"shorter than declared", DeclaredResponse("3000", Pattern(1500)),
       {kvdl::kDownloadAccepted, kvdl::kDownloadProgress, kvdl::kDownloadFailed}, ""},
      {"longer than declared", DeclaredResponse("10", Pattern(20)),
       {kvdl::kDownloadAccepted, kvdl::kDownloadProgress, kvdl::kDownloadDone}, Pattern(10)},
      {"zero length", DeclaredResponse("0", ""), {kvdl::kDownloadAccepted, kvdl::kDownloadFailed}, ""},
      {"too large to hold", DeclaredResponse("1099511627776", Pattern(100)), {kvdl::kDownloadFailed}, ""},
  };
  for (const MalformedCase& c : cases) {
    SCOPED_TRACE(c.name);
    RawHttpServer server(c.response, RawHttpServer::After::kClose);
    CAsyncGetHttpFile getter;
    ReportRecorder window;
    ASSERT_TRUE(StartJob(getter, window, server.WideUrl("/seed.torrent")));
    ASSERT_TRUE(window.WaitForEnd());
    EXPECT_EQ(Collapsed(window.Codes()), c.codes);
    if (window.reports.back().code == kvdl::kDownloadDone) {
      EXPECT_EQ(Received(getter), c.body);
    }
  }
}

TEST(AsyncGetHttpFile, SignalStopEndsAStalledJobWithAFailure) {
  struct StallCase {
    const char* name;
    std::string response;
    std::vector<unsigned> codes;
  };
  const std::vector<StallCase> cases = {
      {"silent server", "", {kvdl::kDownloadFailed}},
      {"stall inside the body", DeclaredResponse("5000", Pattern(2048)),
       {kvdl::kDownloadAccepted, kvdl::kDownloadProgress, kvdl::kDownloadFailed}},
  };
  for (const StallCase& c : cases) {
    SCOPED_TRACE(c.name);
    RawHttpServer server(c.response, RawHttpServer::After::kStall);
    CAsyncGetHttpFile getter;
    ReportRecorder window;
    ASSERT_TRUE(StartJob(getter, window, server.WideUrl("/seed.torrent")));
    ASSERT_TRUE(WaitForRequests(server, 1));
    // Let whatever the server sent be reported before stopping.
    if (!c.response.empty()) {
      ASSERT_TRUE(kvdl::platform::PumpMessagesUntil([&] { return window.reports.size() >= 3; }, 30000));
    }
    getter.StopAndWait();
    EXPECT_FALSE(getter.HasThread());
    ASSERT_TRUE(window.WaitForEnd());
    EXPECT_EQ(Collapsed(window.Codes()), c.codes);
  }
}

TEST(AsyncGetHttpFile, DestroyingTheGetterEndsItsJobWithAFailure) {
  RawHttpServer server("", RawHttpServer::After::kStall);
  ReportRecorder window;
  auto getter = std::make_unique<CAsyncGetHttpFile>();
  ASSERT_TRUE(StartJob(*getter, window, server.WideUrl("/seed.torrent")));
  ASSERT_TRUE(WaitForRequests(server, 1));
  getter.reset();
  ASSERT_TRUE(window.WaitForEnd());
  EXPECT_EQ(window.Codes(), (std::vector<unsigned>{kvdl::kDownloadFailed}));
}

TEST(AsyncGetHttpFile, SecondJobReusesTheSessionAndReplacesTheBuffer) {
  LocalHttpServer server;
  server.server().Get("/first", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("first body", "text/plain");
  });
  server.server().Get("/second", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("second", "text/plain");
  });
  CAsyncGetHttpFile getter;
  ReportRecorder window;
  ASSERT_TRUE(StartJob(getter, window, server.WideUrl("/first")));
  // A second job cannot start while the first may still run; once it has
  // ended, Create releases the old thread and makes a new one.
  ASSERT_TRUE(window.WaitForEnd());
  EXPECT_EQ(Received(getter), "first body");

  window.reports.clear();
  // The worker posts its last report just before it ends: retry until it has.
  ASSERT_TRUE(kvdl::platform::PumpMessagesUntil(
      [&] { return StartJob(getter, window, server.WideUrl("/second")); }, 30000));
  ASSERT_TRUE(window.WaitForEnd());
  ExpectSuccessfulReports(window.reports, 100);
  EXPECT_EQ(Received(getter), "second");

  const auto seen = server.Seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].remotePort, seen[1].remotePort) << "the second job should use the kept connection";
  EXPECT_EQ(seen[1].range, "bytes=0-");
}

TEST(AsyncGetHttpFile, CreateFailsWhileAJobRuns) {
  RawHttpServer server("", RawHttpServer::After::kStall);
  CAsyncGetHttpFile getter;
  ReportRecorder window, other;
  ASSERT_TRUE(StartJob(getter, window, server.WideUrl("/seed.torrent")));
  ASSERT_TRUE(WaitForRequests(server, 1));
  EXPECT_FALSE(StartJob(getter, other, server.WideUrl("/other")));
  getter.StopAndWait();
  ASSERT_TRUE(window.WaitForEnd());
  EXPECT_EQ(window.Codes(), (std::vector<unsigned>{kvdl::kDownloadFailed}));
  EXPECT_TRUE(other.reports.empty());
}

// A hostile server's torrent: endless (it ends at four times the bound, so
// that a getter without one fails this test instead of hanging), or one that
// declares more than the bound.
TEST(AsyncGetHttpFile, ATorrentAboveTheBoundFailsHoldingNoMoreThanTheBound) {
  LocalHttpServer server;
  OversizedBody body(server.server(), "/game.torrent", 4 * kvdl::kMaxTorrentSize, kvdl::kMaxTorrentSize + 1);
  struct Case {
    const char* path;
    std::vector<unsigned> codes;
    std::string reason;  // a part of the reason
    size_t mostSent;     // the getter stopped reading here, give or take the socket buffers
  };
  const std::vector<Case> cases = {
      {"/chunked/game.torrent",
       {kvdl::kDownloadAccepted, kvdl::kDownloadProgress, kvdl::kDownloadFailed},
       "the body is larger than the 32 MiB allowed",
       // 32 MiB and the socket buffers, written out: a figure derived from
       // the bound would grow with a wrong one.
       48 * kvdl::kMiB},
      {"/declared/game.torrent", {kvdl::kDownloadFailed}, "the server declares 33554433 bytes", 16 * kvdl::kMiB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    body.ResetCount();
    const size_t peakBefore = PeakResidentBytes();
    CAsyncGetHttpFile getter;
    ReportRecorder window;
    ASSERT_TRUE(StartJob(getter, window, server.WideUrl(c.path)));
    ASSERT_TRUE(window.WaitForEnd());
    EXPECT_EQ(Collapsed(window.Codes()), c.codes);
    EXPECT_NE(getter.FailureReason().find(c.reason), std::string::npos) << getter.FailureReason();
    EXPECT_LE(body.Sent(), c.mostSent);
    // The buffer is the bound at most; what the server sends beyond it is never held.
    // (AddressSanitizer keeps freed blocks in quarantine, so there the peak says nothing.)
    if (!kvdl::testing::kAddressSanitized) {
      EXPECT_LT(PeakResidentBytes() - peakBefore, 2 * kvdl::kMaxTorrentSize);
    }
  }
}

}  // namespace
