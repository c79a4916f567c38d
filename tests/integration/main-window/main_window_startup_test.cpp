#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <sstream>

#include "app/main_dlg.h"
#include "app/resource_strings.h"
#include "config/name_hash.h"
#include "config_page_edit.h"
#include "local_http_server.h"
#include "main_window_fixture.h"
#include "platform/ini_file.h"
#include "platform/recording_window_backend.h"
#include "sandbox.h"
#include "util/text.h"

namespace {

// One main window started against a configuration server, with HOME and
// the temporary folder private to the test.
class MainWindowStartup : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sandbox_.Ready());
    sandbox_.SetEnv("KVDL_CONFIG_URL", server_.Url("/ztConfig.aspx"));
    page_ = ReadFile(KVDL_SAMPLE_CONFIG);
    // The handler reads the status and the page at each request, not when it is registered, so a
    // test can change both between two starts.
    server_.server().Get("/ztConfig.aspx", [this](const httplib::Request&, httplib::Response& res) {
      res.status = status_;
      res.set_content(page_, "text/plain");
    });
  }

  // Only dlg owns anything. The other two point at objects handed over to the window, so they may
  // be read after the window has closed but not after dlg is gone.
  struct Started {
    std::unique_ptr<kvdl::CKVReziDazudaDlg> dlg;
    kvdl::platform::RecordingWindowBackend* backend;
    ScriptedDialogs* dialogs;
  };
  // `before` runs between construction and initialisation.
  Started Start(const std::wstring& commandLine = L"/games/kv", const std::function<void(Started&)>& before = {},
                kvdl::Services services = kvdl::DefaultServices()) {
    auto backend = std::make_unique<kvdl::platform::RecordingWindowBackend>();
    auto dialogs = std::make_unique<ScriptedDialogs>();
    // The raw pointers are taken here because the moves below leave both unique_ptrs empty.
    Started s{nullptr, backend.get(), dialogs.get()};
    s.dlg = std::make_unique<kvdl::CKVReziDazudaDlg>(commandLine, std::move(backend), std::move(dialogs),
                                                     std::move(services));
    // The last moment before the window exists: a hook can send early requests or arm the dialogs
    // that initialisation will open.
    if (before) before(s);
    s.dlg->CreateAndInitialise();
    return s;
  }
  void SetPageValue(const std::string& section, const std::string& key, const std::string& value) {
    // A fatal assertion ends only this helper; the calling test goes on with the page as it is.
    ASSERT_TRUE(kvdl::testing::SetPageValue(page_, section, key, value)) << section;
  }
  std::wstring SessionFile(const std::wstring& agent) {
    return kvdl::SessionFilePath(kvdl::FromUtf8((sandbox_.Home() / ".cache/kvdl/").string()), agent);
  }

  // Declared before the server and so destroyed after it: the private HOME and environment outlast
  // the server.
  kvdl::testing::Sandbox sandbox_;
  LocalHttpServer server_;
  std::string page_;
  int status_ = 200;
};

TEST_F(MainWindowStartup, FirstRunKeepsTheConfiguredIdentityAndLaterRunsResumeIt) {
  SetPageValue("SessionID", "ID", "first-id");
  {
    Started first = Start();
    ASSERT_TRUE(first.dlg->IsCreated());
    EXPECT_FALSE(first.dlg->Resumed());
    EXPECT_EQ(first.dlg->m_pConfig->SessionID.ID, L"first-id");
    EXPECT_EQ(kvdl::platform::ReadProfileString(SessionFile(L"kvdemo"), L"Session", L"id", L"", 100), L"first-id");
  }
  SetPageValue("SessionID", "ID", "second-id");
  {
    Started second = Start();
    EXPECT_TRUE(second.dlg->Resumed());
    EXPECT_EQ(second.dlg->m_pConfig->SessionID.ID, L"first-id");
  }
  SetPageValue("agentName", "name", "other-agent");
  {
    Started other = Start();
    EXPECT_FALSE(other.dlg->Resumed());
    EXPECT_EQ(other.dlg->m_pConfig->SessionID.ID, L"second-id");
    EXPECT_TRUE(std::ifstream(kvdl::ToUtf8(SessionFile(L"other-agent"))).good());
  }
}

TEST_F(MainWindowStartup, PlacesByTheTemplateSizeAndSizesToTheConfiguredSize) {
  SetPageValue("downloadersize", "width", "600");
  SetPageValue("downloadersize", "height", "300");
  // The tab must come out as a space and the trailing space must go.
  SetPageValue("applicationName", "name", "Sky\tOnline ");
  Started s = Start();
  // Screen 1920 x 1080; template 480 x 325 pixels.
  EXPECT_EQ(s.backend->frame.left, 720);
  // The position centres the template, not the final size: (1920 - 480) / 2 = 720 and (1080 - 325)
  // / 2 = 377 in whole pixels. Centring the 600 x 300 window would give 660 and 390.
  EXPECT_EQ(s.backend->frame.top, 377);
  EXPECT_EQ(s.backend->frame.Width(), 600);
  EXPECT_EQ(s.backend->frame.Height(), 300);
  EXPECT_EQ(s.backend->title, "Sky Online") << "the page's applicationName, fit to display";
  EXPECT_EQ(s.dlg->m_nPage, kvdl::PAGE_SETUP);
  EXPECT_EQ(s.dlg->m_strSaveFolder, L"/games/kv");
  EXPECT_FALSE(s.backend->shape.Rects().empty());
}

TEST_F(MainWindowStartup, UnreachableServerShowsTheMessageAndClosesOnce) {
  sandbox_.SetEnv("KVDL_CONFIG_URL", "http://127.0.0.1:9/ztConfig.aspx");  // nothing listens on port 9
  Started s = Start();
  EXPECT_TRUE(s.dlg->ConnectFailed());
  ASSERT_EQ(s.dialogs->messages.size(), 1u);
  EXPECT_EQ(s.dialogs->messages[0], kvdl::kConnectFailedText);
  EXPECT_FALSE(s.dlg->IsCreated());
  EXPECT_EQ(s.dlg->ReleaseCount(), 1);
  EXPECT_EQ(s.dlg->m_pConfig, nullptr);
  EXPECT_EQ(s.dlg->DoModal(), 0) << "a closed window has no modal run";
}

TEST_F(MainWindowStartup, TheConfigurationPageComesThroughThePageFetcherService) {
  std::vector<std::wstring> asked;
  kvdl::Services services = kvdl::DefaultServices();
  services.fetchPage = [&](const std::wstring& url) {
    asked.push_back(url);
    kvdl::PageFetch fetched;
    fetched.ok = true;
    fetched.text = kvdl::WidenBytes(page_);
    fetched.statusCode = 200;
    return fetched;
  };
  Started s = Start(L"/games/kv", {}, std::move(services));
  EXPECT_EQ(asked, std::vector<std::wstring>{kvdl::FromUtf8(server_.Url("/ztConfig.aspx"))});
  EXPECT_TRUE(server_.Seen().empty()) << "the real fetcher stayed unused";
  ASSERT_TRUE(s.dlg->IsCreated());
  EXPECT_EQ(s.dlg->m_pConfig->downloadersize.width, L"580");

  // A failed fetch, told only by its status text, closes as an unreachable server does.
  kvdl::Services failing = kvdl::DefaultServices();
  failing.fetchPage = [](const std::wstring&) { return kvdl::PageFetch{false, L"", L"Connection refused", 0}; };
  Started f = Start(L"/games/kv", {}, std::move(failing));
  EXPECT_TRUE(f.dlg->ConnectFailed());
  EXPECT_FALSE(f.dlg->IsCreated());
  EXPECT_EQ(f.dlg->ReleaseCount(), 1);
}

// The seed is fixed, so every run tests the same bytes. The unsigned arithmetic wraps at 32 bits,
// and bits 16 to 23 are used because the low bits of such a generator repeat quickly. The first
// state is 3554416254, which gives the byte 0xDC.
std::string RandomBytes(size_t size) {
  std::string bytes(size, '\0');
  unsigned state = 12345;
  for (char& b : bytes) {
    state = state * 1103515245u + 12345u;
    b = static_cast<char>(state >> 16);
  }
  return bytes;
}

std::string LfOnly(std::string page) {
  // Each pass erases the '\r' and searches again from the start, so "a\r\r\nb" ends as "a\nb". A
  // '\r' with no '\n' after it stays.
  for (size_t at; (at = page.find("\r\n")) != std::string::npos;) page.erase(at, 1);
  return page;
}

TEST_F(MainWindowStartup, PagesThatCannotLayOutTheWindowFailLikeAnUnreachableServer) {
  const std::string sample = page_;
  struct PageCase {
    const char* name;
    int status;
    std::string page;
    bool fails;
  };
  const std::vector<PageCase> cases = {
      {"empty", 200, "", true},
      {"200 KB of random bytes", 200, RandomBytes(200 * 1024), true},
      {"sample with LF-only line ends", 200, LfOnly(sample), true},
      {"404 with a body", 404, "<html><body>Not here</body></html>", true},
      {"500 with the sample as body", 500, sample, true},
      {"sample above 8 MiB", 200, sample + std::string((8u << 20) + 1, '#'), true},
      {"sample", 200, sample, false},
  };
  for (const PageCase& c : cases) {
    SCOPED_TRACE(c.name);
    status_ = c.status;
    page_ = c.page;
    Started s = Start();
    EXPECT_EQ(s.dlg->ConnectFailed(), c.fails);
    EXPECT_EQ(s.dlg->IsCreated(), !c.fails);
    EXPECT_EQ(s.dialogs->messages,
              c.fails ? std::vector<std::wstring>{kvdl::kConnectFailedText} : std::vector<std::wstring>{});
    EXPECT_FALSE(s.backend->visible) << "the modal run shows the window, initialisation does not";
    if (!c.fails) {
      EXPECT_GT(s.backend->frame.Width(), 0);
    }
  }
}

TEST_F(MainWindowStartup, ARequestWhileThePageIsOnItsWayShowsTheWindowOnceSetUp) {
  Started s = Start(L"/games/kv", [](Started& s) {
    s.dlg->BringForward({"newest_TIME77", 20});
    // The request with the lower number comes second and must not replace the token of the first,
    // so the last call does not simply win.
    s.dlg->BringForward({"older", 10});
    EXPECT_TRUE(s.backend->calls.empty()) << "nothing may show before the window is set up";
  });
  ASSERT_TRUE(s.dlg->IsCreated());
  EXPECT_TRUE(s.backend->visible);
  EXPECT_EQ(s.backend->calls.back(), "raise");
  EXPECT_EQ(s.backend->activationToken, "newest_TIME77");
  EXPECT_FALSE(s.backend->shape.Rects().empty()) << "shown only with its outline";

  s.dlg->BringForward({"later", 30});  // once set up, a request acts at once
  EXPECT_EQ(s.backend->activationToken, "later");
}

TEST_F(MainWindowStartup, ARequestDuringTheFailureMessageShowsNoWindow) {
  setenv("KVDL_CONFIG_URL", "http://127.0.0.1:9/ztConfig.aspx", 1);  // nothing listens on port 9
  Started s = Start(L"/games/kv", [](Started& s) {
    // The hook runs inside initialisation, while the Started it refers to is still Start's own
    // local.
    s.dialogs->whileMessageShows = [&s] { s.dlg->BringForward({"token", 1}); };
  });
  EXPECT_EQ(s.dialogs->messages.size(), 1u);
  EXPECT_FALSE(s.dlg->IsCreated());
  EXPECT_EQ(std::count(s.backend->calls.begin(), s.backend->calls.end(), "show"), 0);
  EXPECT_EQ(std::count(s.backend->calls.begin(), s.backend->calls.end(), "raise"), 0);
}

TEST_F(MainWindowStartup, ReturnAndEscapeDoNothingAndTheWindowMenuOffersTheAboutBox) {
  Started s = Start();
  s.dlg->DispatchEvent(kvdl::platform::WM_KEYDOWN, kvdl::platform::VK_RETURN, 0);
  s.dlg->DispatchEvent(kvdl::platform::WM_KEYDOWN, kvdl::platform::VK_ESCAPE, 0);
  EXPECT_TRUE(s.dlg->IsCreated());
  EXPECT_EQ(s.dlg->ReleaseCount(), 0);

  s.dialogs->menuChoice = kvdl::IDM_ABOUTBOX;
  // Alt+Space opens the window menu. The scripted menu returns its choice at once, so the about
  // box is already counted when this call returns.
  s.dlg->DispatchEvent(kvdl::platform::WM_SYSKEYDOWN, kvdl::platform::VK_SPACE, 0);
  EXPECT_EQ(s.dialogs->menuTexts, (std::vector<std::wstring>{L"&About KV Rezidazuda..."}));
  EXPECT_EQ(s.dialogs->aboutBoxes, 1);
  s.dlg->Send(kvdl::platform::WM_SYSCOMMAND, 0xF060, 0);  // another system command: nothing
  EXPECT_EQ(s.dialogs->aboutBoxes, 1);
}

TEST_F(MainWindowStartup, EveryWayOfEndingReleasesExactlyOnce) {
  Started closed = Start();
  closed.dlg->Send(kvdl::platform::WM_CLOSE, 0, 0);
  EXPECT_FALSE(closed.dlg->IsCreated());
  EXPECT_TRUE(closed.dlg->Closing());
  EXPECT_EQ(closed.dlg->ReleaseCount(), 1);

  Started destroyed = Start();
  destroyed.dlg->Destroy();
  EXPECT_EQ(destroyed.dlg->ReleaseCount(), 1);
  EXPECT_EQ(destroyed.dlg->m_pConfig, nullptr);
}

}  // namespace
