// The statistics reports as the reporting server receives them.
#include <gtest/gtest.h>

#include <strings.h>

#include <chrono>
#include <string>
#include <vector>

#include "raw_http_server.h"
#include "report_samples.h"
#include "report/statistics_report.h"
#include "util/log_text.h"
#include "util/text.h"

namespace {

using Clock = std::chrono::steady_clock;

// Content-Length must match the body: 5 for "first", 2 for the line break and 6 for "second" make
// 13.
const char kOk[] = "HTTP/1.1 200 OK\r\nContent-Length: 13\r\nConnection: close\r\n\r\nfirst\r\nsecond";

// Points the reports at the test's own server and fixes the address text, so that whole targets
// can be compared literally on any machine.
kvdl::ReportInputs Inputs(const RawHttpServer& server) {
  return SampleReportInputs(server.WideUrl(""), "02-FC-00-00-00-01;AA-BB-CC-DD-EE-FF;");
}

// The 7 comes back as avgConn=7 in the event report that counts one tick.
DLBT_KERNEL_INFO Kernel() { return LargeKernel(7); }

// An event report through the queue the window uses, sent when this returns.
void SendEventReport(const kvdl::ReportInputs& inputs, std::int32_t status, const DLBT_KERNEL_INFO* kernel,
                     kvdl::DownloadStatistics& statistics, bool connectFailed) {
  // The queue lives for this one call. Draining it before the return is what lets a test look at
  // the server straight afterwards without waiting.
  kvdl::EventReportQueue queue;
  kvdl::SendEventReport(inputs, status, kernel, statistics, connectFailed, queue);
  EXPECT_TRUE(queue.Drain(std::chrono::seconds(60)));
}

// The request's target ("/path?query") and its header lines.
struct Received {
  std::string target;
  std::vector<std::string> headers;

  explicit Received(const std::string& request) {
    std::size_t start = 0;
    // The blank line that closes the headers gives end == start and stops the loop, so a body is
    // never read as headers.
    for (std::size_t end; (end = request.find("\r\n", start)) != std::string::npos && end > start; start = end + 2) {
      const std::string line = request.substr(start, end - start);
      if (start == 0) {
        // The 4 skips "GET ", and the last blank is the one before the protocol version.
        target = line.substr(4, line.rfind(' ') - 4);  // "GET <target> HTTP/1.1"
      } else {
        headers.push_back(line);
      }
    }
  }
  // Returns every value of a repeated header, so comparing with a one-element vector also proves
  // that the header was sent once. Names match in any letter case, and the colon check keeps
  // "Accept" from matching "Accept-Encoding".
  std::vector<std::string> Header(const std::string& name) const {
    std::vector<std::string> values;
    for (const std::string& h : headers) {
      if (h.size() > name.size() && strncasecmp(h.c_str(), name.c_str(), name.size()) == 0 && h[name.size()] == ':') {
        values.push_back(h.substr(name.size() + 2));
      }
    }
    return values;
  }
  // The decoded value of a query key.
  std::string Value(const std::string& key) const {
    // The leading '?' or '&' ties the match to a whole key, so "name" is not found inside a longer
    // key. Letter case counts: event reports use "mac" and "sessionID", periodic ones "MAC" and
    // "sessionId".
    std::size_t at = target.find("?" + key + "=");
    if (at == std::string::npos) at = target.find("&" + key + "=");
    if (at == std::string::npos) return "<missing>";
    // Skips the separator, the key and the '='. In "/rep?name=game" the '?' is at 4, so the value
    // starts at 4 + 4 + 2 = 10.
    const std::size_t start = at + key.size() + 2;
    // For the last key find gives npos, and substr then takes everything to the end.
    const std::string raw = target.substr(start, target.find('&', start) - start);
    std::string decoded;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      // A '+' stays a '+' here, so a blank has to arrive as %20 to compare equal.
      if (raw[i] == '%' && i + 2 < raw.size()) {
        decoded += static_cast<char>(std::stoi(raw.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        decoded += raw[i];
      }
    }
    return decoded;
  }
};

TEST(PeriodicReport, SendsTheQueryWithTheHeaderBlocksAgent) {
  RawHttpServer server(kOk, RawHttpServer::After::kClose);
  DLBT_DOWNLOADER_INFO d{};
  // 42.25 is exact in a float, so the two printed decimals do not depend on rounding.
  d.finished = 42.25f;
  d.connections = 5;
  // 2^32 + 1: cut to 32 bits it would arrive as 1.
  d.uploaded = 4294967297ULL;
  d.uploadSpeed = 1000;
  kvdl::SendPeriodicReport(Inputs(server), Kernel(), d);
  ASSERT_EQ(server.RequestCount(), 1);
  const Received got(server.LastRequest());
  // Comparing the whole target also fixes the order of the keys and the unescaped semicolons in
  // the address text.
  EXPECT_EQ(got.target,
            "/rep?name=game&finished=42.25&connected=5&uploaded=4294967297&dP2PSpeed=300&dP2SPSpeed=100"
            "&dP2PSSpeed=200&uSpeed=1000&MAC=02-FC-00-00-00-01;AA-BB-CC-DD-EE-FF;&agent=Agent&sessionId=S1");
  EXPECT_EQ(got.Header("User-Agent"),
            std::vector<std::string>{"Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; "
                                     "POTU(RR:27082316:0:5205253); .NET CLR 1.0.3705; .NET CLR 2.0.50727; "
                                     ".NET CLR 1.1.FDM)"});
  EXPECT_EQ(got.Header("Accept"), std::vector<std::string>{"text/*"});
}

TEST(PeriodicReport, ErrorStatusAndRefusedSchemesEndQuietly) {
  {
    RawHttpServer server("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot found",
                         RawHttpServer::After::kClose);
    kvdl::SendPeriodicReport(Inputs(server), Kernel(), DLBT_DOWNLOADER_INFO{});
    // One request means that the 404 did not lead to a second try.
    EXPECT_EQ(server.RequestCount(), 1);
  }
  {
    RawHttpServer server(kOk, RawHttpServer::After::kClose);
    kvdl::ReportInputs inputs = Inputs(server);
    // Drops "http" and keeps the rest, so the address still names this server. An attempt to send
    // would show up as a connection even if no request could be read from it.
    inputs.url = L"https" + inputs.url.substr(4);
    kvdl::SendPeriodicReport(inputs, Kernel(), DLBT_DOWNLOADER_INFO{});
    inputs.url = L"None";  // the configuration's default
    kvdl::SendPeriodicReport(inputs, Kernel(), DLBT_DOWNLOADER_INFO{});
    EXPECT_EQ(server.ConnectionCount(), 0);
  }
}

// A server that takes the request and never answers: the connection is
// cut after 5 s and the worker has ended when the call returns.
TEST(PeriodicReport, StalledServerIsCutAfterFiveSeconds) {
  RawHttpServer server("", RawHttpServer::After::kStall);
  const auto start = Clock::now();
  kvdl::SendPeriodicReport(Inputs(server), Kernel(), DLBT_DOWNLOADER_INFO{});
  const auto waited = Clock::now() - start;
  EXPECT_EQ(server.RequestCount(), 1);
  // The lower bound leaves 100 ms for timer differences; the upper one is wide so that a busy
  // machine does not fail the test.
  EXPECT_GE(waited, std::chrono::milliseconds(4900));
  EXPECT_LT(waited, std::chrono::seconds(30));
}

TEST(EventReport, WithATaskBeforeAnyTickCountsOneTick) {
  RawHttpServer server(kOk, RawHttpServer::After::kClose);
  kvdl::DownloadStatistics statistics;
  statistics.m_nMaxP2PSpeed = 300;
  statistics.m_nMaxP2PSSpeed = 200;
  statistics.m_nMaxP2SPSpeed = 100;
  // 2^32 + 16. The report carries the low 32 bits, hence maxuploadspeed=16 below.
  statistics.m_nMaxUploadSpeed = 4294967312ULL;
  statistics.m_nMaxConnections = 12;
  // Above the largest signed 32-bit number, so it arrives as 4000000000 only if it is printed
  // unsigned.
  statistics.m_nMaxTotalSpeed = 4000000000u;
  const DLBT_KERNEL_INFO kernel = Kernel();
  SendEventReport(Inputs(server), kvdl::kReportPaused, &kernel, statistics, false);
  EXPECT_EQ(statistics.m_nDownloadTicks, 1);
  ASSERT_EQ(server.RequestCount(), 1);
  const Received got(server.LastRequest());
  // With one tick the averages equal the single sample. avgTotalspeed is the sum of the three
  // speed averages, 16106127362, reduced to a signed 32-bit number: less 3 * 2^32 it is
  // 3221225474, and less another 2^32 it is -1073741822.
  EXPECT_EQ(got.target,
            "/log?http=5368709121&serverP2P=4294967296&agent=Agent&peerP2P=6442450945"
            "&mac=02-FC-00-00-00-01;AA-BB-CC-DD-EE-FF;&status=2&sessionID=S1&avgP2PSpeed=6442450945"
            "&maxP2PSpeed=300&avgP2PSSpeed=4294967296&maxP2PSSpeed=200&avgP2SPSpeed=5368709121"
            "&maxP2SPSpeed=100&name=game&finished=0.00&maxConn=12&avgConn=7&uploaded=4294967396"
            "&maxuploadspeed=16&avguploadspeed=100&avgTotalspeed=-1073741822&maxTotalspeed=4000000000");
  EXPECT_EQ(got.Header("User-Agent"), std::vector<std::string>{"KV_ZT_DOWNLOADER"});
}

TEST(EventReport, WithoutATaskSendsTheZeroReportUnlessTheConfigurationFailed) {
  RawHttpServer server(kOk, RawHttpServer::After::kClose);
  kvdl::DownloadStatistics statistics;
  // A null kernel stands for "no task". With connectFailed set as well, nothing may go out, not
  // even a connection.
  SendEventReport(Inputs(server), kvdl::kReportClosed, nullptr, statistics, true);
  EXPECT_EQ(server.ConnectionCount(), 0);

  SendEventReport(Inputs(server), kvdl::kReportClosed, nullptr, statistics, false);
  ASSERT_EQ(server.RequestCount(), 1);
  // The zero report is a text of its own: finished=0 instead of 0.00, name=0 although the inputs
  // hold a name, and no total speed keys.
  EXPECT_EQ(Received(server.LastRequest()).target,
            "/log?http=0&serverP2P=0&agent=Agent&peerP2P=0&mac=02-FC-00-00-00-01;AA-BB-CC-DD-EE-FF;"
            "&status=1&sessionID=S1&avgP2PSpeed=0&maxP2PSpeed=0&avgP2PSSpeed=0&maxP2PSSpeed=0"
            "&avgP2SPSpeed=0&maxP2SPSpeed=0&name=0&finished=0&maxConn=0&avgConn=0&uploaded=0"
            "&maxuploadspeed=0&avguploadspeed=0");
  // Without a task no tick is counted, unlike in the test above.
  EXPECT_EQ(statistics.m_nDownloadTicks, 0);
}

// Values with '&', blanks, non-ASCII letters and a failed adapter query's
// line break arrive whole, in both kinds of report.
TEST(Reports, ValuesArriveIntactAfterDecoding) {
  RawHttpServer server(kOk, RawHttpServer::After::kClose);
  kvdl::ReportInputs inputs = Inputs(server);
  // An unescaped '&' would end the value early, and the sharp s takes two bytes in UTF-8, so both
  // the escaping and the conversion are checked.
  inputs.agentName = L"Spiel & Spa\u00DF=1";
  inputs.sessionId = L"id with blanks";
  // Sent raw, the line break would split the request line.
  inputs.macText = "Get MAC failed, code: 111\n";
  inputs.torrentName = L"\u30B2\u30FC\u30E0";
  kvdl::DownloadStatistics statistics;
  const DLBT_KERNEL_INFO kernel = Kernel();

  SendEventReport(inputs, kvdl::kReportEngineStarted, &kernel, statistics, false);
  ASSERT_EQ(server.RequestCount(), 1);
  Received event(server.LastRequest());
  EXPECT_EQ(event.Value("agent"), kvdl::ToUtf8(inputs.agentName));
  EXPECT_EQ(event.Value("sessionID"), "id with blanks");
  EXPECT_EQ(event.Value("mac"), inputs.macText);
  EXPECT_EQ(event.Value("name"), kvdl::ToUtf8(inputs.torrentName));
  EXPECT_EQ(event.Value("status"), "4");

  kvdl::SendPeriodicReport(inputs, kernel, DLBT_DOWNLOADER_INFO{});
  ASSERT_EQ(server.RequestCount(), 2);
  Received periodic(server.LastRequest());
  EXPECT_EQ(periodic.Value("agent"), kvdl::ToUtf8(inputs.agentName));
  EXPECT_EQ(periodic.Value("MAC"), inputs.macText);
  EXPECT_EQ(periodic.Value("sessionId"), "id with blanks");
}

// A report server that accepts and never answers holds the window for at
// most the bounded exchange, not the minutes of a default time-out.
TEST(EventReport, StalledServerEndsWithinTheBound) {
  RawHttpServer server("", RawHttpServer::After::kStall);
  kvdl::DownloadStatistics statistics;
  const auto start = Clock::now();
  SendEventReport(Inputs(server), kvdl::kReportClosed, nullptr, statistics, false);
  EXPECT_EQ(server.RequestCount(), 1);
  // Tighter than the 60 s the helper allows for the drain, so this line sets the real limit.
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));
}

// Reports carry the player's hardware addresses: anything but an http(s)
// URL sends nothing, also a bare "host:port/path" that a client library
// would read as http.
TEST(EventReport, OnlyWebAddressesAreSentTo) {
  RawHttpServer server(kOk, RawHttpServer::After::kClose);
  kvdl::DownloadStatistics statistics;
  const DLBT_KERNEL_INFO kernel = Kernel();
  kvdl::ReportInputs inputs = Inputs(server);
  const std::wstring bare = inputs.urlLog.substr(7);  // "127.0.0.1:<port>/log"
  const std::vector<std::wstring> refused = {L"None", bare, L"ftp://" + bare, L"file:///tmp/log"};
  for (const std::wstring& address : refused) {
    inputs.urlLog = address;
    // Both forms are tried, the zero report and the one with a task, since each builds its own
    // text. connectFailed is false, so the address alone has to stop them.
    SendEventReport(inputs, kvdl::kReportClosed, nullptr, statistics, false);
    SendEventReport(inputs, kvdl::kReportPaused, &kernel, statistics, false);
  }
  inputs.url = bare;
  kvdl::SendPeriodicReport(inputs, kernel, DLBT_DOWNLOADER_INFO{});
  EXPECT_EQ(server.ConnectionCount(), 0);
}

// The answer reaches standard error on one line of ours, cut, its control
// characters escaped: a server cannot write lines of ours or drive a terminal.
TEST(PeriodicReport, AnswerIsLoggedCutAndEscaped) {
  // The first part is 16 bytes long: 12 for "kvdl: forged", 1 for the escape character and 3 for
  // "[2J".
  const std::string body = "kvdl: forged\x1b[2J" + std::string(2000, 'x');
  RawHttpServer server("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                           "\r\nConnection: close\r\n\r\n" + body,
                       RawHttpServer::After::kClose);
  ::testing::internal::CaptureStderr();
  kvdl::SendPeriodicReport(Inputs(server), Kernel(), DLBT_DOWNLOADER_INFO{});
  const std::string logged = ::testing::internal::GetCapturedStderr();
  // The limit counts bytes before escaping: the escape character uses up one although it prints as
  // four. That leaves kLogPieceLimit - 16 of the x's before the dots.
  EXPECT_EQ(logged, "kvdl: the report server answered: kvdl: forged\\x1B[2J" +
                        std::string(kvdl::kLogPieceLimit - 16, 'x') + "...\n");
}

}  // namespace
