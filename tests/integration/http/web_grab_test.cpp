/*
 * Runs CWebGrab::FetchPage against a LocalHttpServer and checks what a caller gets back: the
 * result, the page text, the status text and the HTTP status code. Two kinds of failure are kept
 * apart: an error answer from a server gives its code and body with an empty status text, while a
 * fetch that breaks off or never connects leaves a status text. Handlers run on the server's
 * thread and read the test's locals by reference, so a test sets those before it fetches.
 */
#include "net/web_grab.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "local_http_server.h"
#include "net/fetch_bounds.h"
#include "util/text.h"

namespace {

using kvdl::CWebGrab;

const std::wstring kUnresolvable = L"http://kvdl-config.invalid/ztConfig.aspx";

TEST(WebGrab, PageLargerThanOneChunkArrivesWhole) {
  LocalHttpServer server;
  std::string page;
  // Numbered lines make every part of the page different, so a lost, repeated or swapped chunk
  // changes the text. At 4095 bytes a read, 10000 bytes take at least three reads.
  for (int i = 0; page.size() < 10000; ++i) page += "[line " + std::to_string(i) + "]\r\n";
  server.server().Get("/ztConfig.aspx", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(page, "text/plain");
  });
  CWebGrab grab;
  std::wstring text;
  EXPECT_TRUE(grab.FetchPage(server.WideUrl("/ztConfig.aspx"), text));
  EXPECT_EQ(text, std::wstring(page.begin(), page.end()));
  EXPECT_EQ(grab.LastStatusText(), L"");
  EXPECT_EQ(grab.StatusCode(), 200u);
  EXPECT_EQ(server.Last().agent, "VA VEVIVAZEZU");
}

TEST(WebGrab, BytesAreWidenedOneToOneUpToTheFirstZero) {
  std::string high;
  for (int b = 128; b <= 255; ++b) high += static_cast<char>(b);
  // The first page gives its length, 15, because the literal starts with a zero: that byte and the
  // 14 characters after it. In both pages the zero follows the 128 high bytes, so 128 characters
  // are expected.
  struct ZeroCase {
    const char* name;
    std::string page;
  };
  // The grabber reads 4095 bytes at a time: the second case's zero arrives
  // in the first read and non-zero bytes in later ones.
  const std::vector<ZeroCase> cases = {
      {"zero inside the first read", high + std::string("\0after the zero", 15)},
      {"zero in an earlier read than later bytes", high + std::string(1, '\0') + std::string(10000, 'x')},
  };
  LocalHttpServer server;
  // One handler serves both cases: it sends whatever `page` holds when the request comes, so each
  // case fills it before fetching.
  std::string page;
  server.server().Get("/bytes", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(page, "application/octet-stream");
  });
  for (const ZeroCase& c : cases) {
    SCOPED_TRACE(c.name);
    page = c.page;
    CWebGrab grab;
    std::wstring text;
    EXPECT_TRUE(grab.FetchPage(server.WideUrl("/bytes"), text));
    // Stops here on a wrong length, since the loop below would pass on an empty text. Byte 128
    // must become character 128: neither sign-extended nor mapped through a code page.
    ASSERT_EQ(text.size(), 128u);
    for (size_t i = 0; i < text.size(); ++i) EXPECT_EQ(static_cast<unsigned>(text[i]), 128u + i);
  }
}

TEST(WebGrab, APageAboveTheBoundFailsWithAStatusText) {
  LocalHttpServer server;
  // One byte over the bound. The first handler declares this length ahead of the body; the second
  // declares none, so the excess shows only as bytes arrive.
  const std::string page(kvdl::kMaxPageSize + 1, 'x');
  server.server().Get("/declared", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(page, "text/plain");
  });
  server.server().Get("/chunked", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [&](size_t offset, httplib::DataSink& sink) {
      if (offset >= page.size()) {
        sink.done();
        return true;
      }
      // With the 8 MiB named in the status text, this makes 128 full pieces and a last one of a
      // single byte.
      const size_t n = std::min<size_t>(65536, page.size() - offset);
      return sink.write(page.data() + offset, n);
    });
  });
  for (const char* path : {"/declared", "/chunked"}) {
    SCOPED_TRACE(path);
    CWebGrab grab;
    std::wstring text;
    EXPECT_FALSE(grab.FetchPage(server.WideUrl(path), text));
    EXPECT_TRUE(grab.LastStatusText().starts_with(L"the body is larger than the 8 MiB allowed"))
        << kvdl::ToUtf8(grab.LastStatusText());
  }
}

// A byte every 100 ms is never idle for long, yet the page never ends: only
// the total bound ends the wait. (The trickle stops after 30 s, so that a
// grabber without the bound fails this test instead of hanging.)
TEST(WebGrab, APageTrickledPastTheTotalBoundFailsWithAStatusText) {
  LocalHttpServer server;
  std::atomic<bool> serving{true};
  server.server().Get("/ztConfig.aspx", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [&](size_t offset, httplib::DataSink& sink) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      // `offset` counts the bytes sent so far, one per 100 ms, so 300 of them make the 30 s.
      if (!serving || offset >= 300) {
        sink.done();
        return true;
      }
      return sink.write("x", 1);
    });
  });
  // Some 15 bytes can arrive within this bound, far fewer than the 300 checked below.
  CWebGrab grab(std::chrono::milliseconds(1500));
  std::wstring text;
  EXPECT_FALSE(grab.FetchPage(server.WideUrl("/ztConfig.aspx"), text));
  // The window reads any status text as a failed connection.
  EXPECT_NE(grab.LastStatusText(), L"");
  EXPECT_LT(text.size(), 300u);
  // Lets a provider that is still running finish at its next call; the server's destructor waits
  // for it.
  serving = false;
}

TEST(WebGrab, ErrorStatusGivesTheBodyAndNoStatusText) {
  LocalHttpServer server;
  server.server().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("<h1>Not Found</h1>", "text/html");
  });
  CWebGrab grab;
  std::wstring text;
  EXPECT_FALSE(grab.FetchPage(server.WideUrl("/missing"), text));
  EXPECT_EQ(text, L"<h1>Not Found</h1>");
  EXPECT_EQ(grab.LastStatusText(), L"");
  EXPECT_EQ(grab.StatusCode(), 404u);
}

TEST(WebGrab, UnresolvableHostLeavesTheErrorAsStatusText) {
  CWebGrab grab;
  // Text from before the call must not survive a failed fetch.
  std::wstring text = L"left over";
  EXPECT_FALSE(grab.FetchPage(kUnresolvable, text));
  EXPECT_EQ(text, L"");
  EXPECT_NE(grab.LastStatusText(), L"");
  EXPECT_EQ(grab.StatusCode(), 0u);
}

TEST(WebGrab, LaterFetchesReuseTheSessionAndStartAfresh) {
  LocalHttpServer server;
  server.server().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("gone", "text/plain");
  });
  server.server().Get("/page", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("a=b", "text/plain");
  });
  CWebGrab grab;
  std::wstring text;
  EXPECT_FALSE(grab.FetchPage(server.WideUrl("/missing"), text));
  EXPECT_EQ(grab.StatusCode(), 404u);

  // A failed lookup between two good connections: its status text must not stick, nor may it cost
  // the session its open connection.
  EXPECT_FALSE(grab.FetchPage(kUnresolvable, text));
  EXPECT_EQ(text, L"");
  EXPECT_EQ(grab.StatusCode(), 0u);
  EXPECT_NE(grab.LastStatusText(), L"");

  EXPECT_TRUE(grab.FetchPage(server.WideUrl("/page"), text));
  EXPECT_EQ(text, L"a=b");
  EXPECT_EQ(grab.LastStatusText(), L"");
  const auto seen = server.Seen();
  // Only two, as the unresolvable fetch never reached this server. An equal client port in both
  // records means one TCP connection carried them.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].remotePort, seen[1].remotePort) << "the session should keep its connection";
}

}  // namespace
