// The report sender against a loopback server: one GET, the agent, the
// status and a bounded body; no answer gives status 0.
#include "net/report_get.h"

#include <gtest/gtest.h>

#include "local_http_server.h"

namespace {

TEST(ReportGet, SendsOneGetWithTheAgentAndReturnsStatusAndBody) {
  LocalHttpServer server;
  server.server().Get("/report.aspx", [](const httplib::Request& req, httplib::Response& res) {
    res.status = req.get_param_value("code") == "7" ? 200 : 500;
    res.set_content(req.has_param("big") ? std::string(kvdl::kReportBodyLimit + 100, 'x') : "ok", "text/plain");
  });

  const kvdl::ReportAnswer ok = kvdl::SendReportGet(server.WideUrl("/report.aspx?code=7&a=b"), L"VA VEVIVAZEZU");
  EXPECT_EQ(ok.statusCode, 200u);
  EXPECT_EQ(ok.body, "ok");
  ASSERT_EQ(server.Seen().size(), 1u);
  EXPECT_EQ(server.Last().agent, "VA VEVIVAZEZU");

  EXPECT_EQ(kvdl::SendReportGet(server.WideUrl("/report.aspx?code=1"), L"a").statusCode, 500u);
  EXPECT_EQ(kvdl::SendReportGet(server.WideUrl("/report.aspx?code=7&big=1"), L"a").body.size(),
            kvdl::kReportBodyLimit);
  EXPECT_EQ(kvdl::SendReportGet(server.WideUrl("/elsewhere"), L"a").statusCode, 404u);
}

TEST(ReportGet, NoServerGivesStatusZero) {
  const kvdl::ReportAnswer none = kvdl::SendReportGet(L"http://127.0.0.1:9/report.aspx", L"a");  // nothing listens on port 9
  EXPECT_EQ(none.statusCode, 0u);
  EXPECT_TRUE(none.body.empty());
}

}  // namespace
