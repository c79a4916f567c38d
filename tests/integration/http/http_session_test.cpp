/*
 * Checks how an HTTP session and its requests behave against servers on the loopback address. A
 * status callback, set on the session before a request is made, records what happens, which lets
 * the tests judge the order of notifications and count connection attempts. Others read the final
 * answer after a redirect, or the raw request that a proxy received. Changes to the environment
 * are undone at the end of their scope, so they do not reach later tests.
 */
#include "platform/http_session.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "environment.h"
#include "local_http_server.h"
#include "loopback_socket.h"
#include "platform/http_request.h"
#include "raw_http_server.h"

namespace {

using kvdl::platform::HttpStatus;

#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

// True when `wanted` appears in `seen` in this order, other entries between.
bool InOrder(const std::vector<HttpStatus>& seen, const std::vector<HttpStatus>& wanted) {
  // `next` counts the wanted entries found so far and moves only on a match. With A, B, C seen,
  // wanting A, C ends at 2 and holds; wanting C, A stops at 1 and fails. An empty `wanted` holds.
  size_t next = 0;
  for (HttpStatus s : seen) {
    if (next < wanted.size() && s == wanted[next]) ++next;
  }
  return next == wanted.size();
}

TEST(HttpSession, NotificationsFollowTheRequestThroughItsLife) {
  // The server closes the connection after its answer, so closing is seen too.
  RawHttpServer server(DeclaredResponse("5", "hello"), RawHttpServer::After::kClose);
  std::vector<HttpStatus> seen;
  kvdl::platform::HttpSession session("agent");
  session.SetStatusCallback([&](HttpStatus status, std::string_view) { seen.push_back(status); });
  {
    // The request lives in a scope of its own so that its closing notification is in `seen` before
    // the checks below.
    kvdl::platform::HttpRequest request(session, server.Url("/page"));
    ASSERT_TRUE(request.Send());
    char buffer[16];
    ASSERT_EQ(request.Read(buffer, sizeof buffer), 5);
    ASSERT_EQ(request.Read(buffer, sizeof buffer), 0);
  }
  std::vector<HttpStatus> life = {HttpStatus::kHandleCreated,      HttpStatus::kNameResolved,
                                  HttpStatus::kConnectingToServer, HttpStatus::kConnectedToServer,
                                  HttpStatus::kSendingRequest,     HttpStatus::kRequestSent,
                                  HttpStatus::kReceivingResponse,  HttpStatus::kResponseReceived};
  // WinHTTP tells of a connection's closing only when the client asked for
  // it; a close of the server's goes untold there.
  if (!kWindows) life.insert(life.end(), {HttpStatus::kClosingConnection, HttpStatus::kConnectionClosed});
  life.push_back(HttpStatus::kHandleClosing);
  EXPECT_EQ(seen.front(), HttpStatus::kHandleCreated);
  EXPECT_TRUE(InOrder(seen, life)) << ::testing::PrintToString(seen);
  // Completion is checked apart from `life`, which leaves its order relative to the connection's
  // closing open.
  EXPECT_TRUE(InOrder(seen, {HttpStatus::kResponseReceived, HttpStatus::kRequestComplete,
                             HttpStatus::kHandleClosing}));
  EXPECT_EQ(seen.back(), HttpStatus::kHandleClosing);
}

TEST(HttpSession, RedirectsAreFollowedToTheFinalAnswer) {
  LocalHttpServer server;
  server.server().Get("/old", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/new");
    res.set_content("moved", "text/plain");
  });
  server.server().Get("/new", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("final body", "text/plain");
  });
  kvdl::platform::HttpSession session("");
  kvdl::platform::HttpRequest request(session, server.Url("/old"));
  ASSERT_TRUE(request.Send());
  EXPECT_EQ(request.StatusCode(), 200);
  // Tells the two answers apart: "final body" has 10 bytes, the redirect's "moved" only 5.
  EXPECT_EQ(request.ContentLength(), 10);
  char buffer[64];
  ASSERT_EQ(request.Read(buffer, sizeof buffer), 10);
  EXPECT_EQ(std::string(buffer, 10), "final body");
}

// A loopback port nobody listens on.
int ClosedPort() {
  int port = 0;
  // Binding finds a free port and closing gives it up at once, so a connection to it is refused.
  loopback::Close(loopback::Bound(SOCK_STREAM, port));
  return port;
}

TEST(HttpSession, RefusedConnectionIsTriedAsOftenAsAllowed) {
  for (unsigned attempts : {1u, 3u}) {
    kvdl::platform::HttpSession session("");
    session.SetConnectAttempts(attempts);
    unsigned connects = 0;
    session.SetStatusCallback([&](HttpStatus status, std::string_view) {
      if (status == HttpStatus::kConnectingToServer) ++connects;
    });
    kvdl::platform::HttpRequest request(session, "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/");
    EXPECT_FALSE(request.Send());
    EXPECT_FALSE(request.ErrorText().empty());
    EXPECT_EQ(connects, attempts);
  }
}

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied before the change, since getenv's pointer may not survive it. A
    // variable that was unset leaves `old_` empty, and the destructor then unsets it again.
    if (const char* old = std::getenv(name)) old_ = old;
    kvdl::testing::SetEnvironment(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
  }
  ~ScopedEnv() { kvdl::testing::SetEnvironment(name_, old_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(HttpSession, UserProxyVariableCarriesTheRequest) {
  RawHttpServer proxy("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", RawHttpServer::After::kClose);
  // An exception list in the environment of whoever runs the test could send the request past the
  // proxy, so both spellings are unset.
  ScopedEnv noProxy("no_proxy", nullptr);
  ScopedEnv noProxyUpper("NO_PROXY", nullptr);
  ScopedEnv httpProxy("http_proxy", proxy.Url("").c_str());
  kvdl::platform::HttpSession session("");
  // Names under .invalid never resolve, so a 200 can only have come through the proxy.
  kvdl::platform::HttpRequest request(session, "http://kvdl-mirror.invalid/seed.torrent");
  ASSERT_TRUE(request.Send()) << request.ErrorText();
  EXPECT_EQ(request.StatusCode(), 200);
  // rfind with position 0 tests for a prefix. A proxy is sent the whole URL in the request line,
  // where a server would get just the path.
  EXPECT_EQ(proxy.LastRequest().rfind("GET http://kvdl-mirror.invalid/seed.torrent HTTP/1.1\r\n", 0), 0u);
  EXPECT_EQ(proxy.LastRequest().find("User-Agent"), std::string::npos) << "an empty agent sends none";
}

}  // namespace
