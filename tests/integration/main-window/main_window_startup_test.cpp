#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/main_dlg.h"
#include "app/resource_strings.h"
#include "config/name_hash.h"
#include "local_http_server.h"
#include "platform/ini_file.h"
#include "platform/recording_window_backend.h"
#include "sandbox.h"
#include "util/text.h"

namespace {

struct ScriptedDialogs : platform::Dialogs {
  std::vector<std::wstring> messages;
  std::vector<std::wstring> menuTexts;
  int aboutBoxes = 0;
  unsigned menuChoice = 0;  // what the user picks from the next menu
  void MessageBox(platform::Window*, const std::wstring& text, const std::wstring&) override {
    messages.push_back(text);
  }
  void AboutBox(platform::Window*, const std::wstring&) override { ++aboutBoxes; }
  unsigned TrackPopupMenu(platform::Window*, const std::vector<platform::MenuItem>& items) override {
    for (const auto& item : items) menuTexts.push_back(item.text);
    return menuChoice;
  }
  int Ask(platform::Window*, const std::vector<std::wstring>&, const std::vector<platform::DialogButton>&, int,
          int cancelId) override {
    return cancelId;
  }
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One main window started against a configuration server, with HOME and
// the temporary folder private to the test.
class MainWindowStartup : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sandbox_.Ready());
    sandbox_.SetEnv("KVDL_CONFIG_URL", server_.Url("/ztConfig.aspx"));
    page_ = ReadFile(KVDL_SAMPLE_CONFIG);
    server_.server().Get("/ztConfig.aspx", [this](const httplib::Request&, httplib::Response& res) {
      res.status = status_;
      res.set_content(page_, "text/plain");
    });
  }

  struct Started {
    std::unique_ptr<kvdl::CKVReziDazudaDlg> dlg;
    platform::RecordingWindowBackend* backend;
    ScriptedDialogs* dialogs;
  };
  Started Start(const std::wstring& commandLine = L"/games/kv") {
    auto backend = std::make_unique<platform::RecordingWindowBackend>();
    auto dialogs = std::make_unique<ScriptedDialogs>();
    Started s{nullptr, backend.get(), dialogs.get()};
    s.dlg = std::make_unique<kvdl::CKVReziDazudaDlg>(commandLine, std::move(backend), std::move(dialogs));
    s.dlg->CreateAndInitialise();
    return s;
  }
  void SetPageValue(const std::string& section, const std::string& key, const std::string& value) {
    const std::string header = "[" + section + "]\r\n";
    size_t at = page_.find(header);
    ASSERT_NE(at, std::string::npos);
    size_t line = page_.find(key + "=", at);
    size_t end = page_.find("\r\n", line);
    page_.replace(line, end - line, key + "=" + value);
  }
  std::wstring SessionFile(const std::wstring& agent) {
    return kvdl::SessionFilePath(kvdl::FromUtf8((sandbox_.Home() / ".cache/kvdl/").string()), agent);
  }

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
    EXPECT_FALSE(first.dlg->m_bResume);
    EXPECT_EQ(first.dlg->m_pConfig->SessionID.ID, L"first-id");
    EXPECT_EQ(platform::ReadProfileString(SessionFile(L"kvdemo"), L"Session", L"id", L"", 100), L"first-id");
  }
  SetPageValue("SessionID", "ID", "second-id");
  {
    Started second = Start();
    EXPECT_TRUE(second.dlg->m_bResume);
    EXPECT_EQ(second.dlg->m_pConfig->SessionID.ID, L"first-id");
  }
  SetPageValue("agentName", "name", "other-agent");
  {
    Started other = Start();
    EXPECT_FALSE(other.dlg->m_bResume);
    EXPECT_EQ(other.dlg->m_pConfig->SessionID.ID, L"second-id");
    EXPECT_TRUE(std::ifstream(kvdl::ToUtf8(SessionFile(L"other-agent"))).good());
  }
}

TEST_F(MainWindowStartup, PlacesByTheTemplateSizeAndSizesToTheConfiguredSize) {
  SetPageValue("downloadersize", "width", "600");
  SetPageValue("downloadersize", "height", "300");
  Started s = Start();
  // Screen 1920 x 1080; template 480 x 325 pixels.
  EXPECT_EQ(s.backend->frame.left, 720);
  EXPECT_EQ(s.backend->frame.top, 377);
  EXPECT_EQ(s.backend->frame.Width(), 600);
  EXPECT_EQ(s.backend->frame.Height(), 300);
  EXPECT_EQ(s.backend->title, "Downloader.exe");
  EXPECT_EQ(s.dlg->m_nPage, kvdl::PAGE_SETUP);
  EXPECT_EQ(s.dlg->m_strSaveFolder, L"/games/kv");
  EXPECT_FALSE(s.backend->shape.Rects().empty());
}

TEST_F(MainWindowStartup, UnreachableServerShowsTheMessageAndClosesOnce) {
  sandbox_.SetEnv("KVDL_CONFIG_URL", "http://127.0.0.1:9/ztConfig.aspx");  // nothing listens on port 9
  Started s = Start();
  EXPECT_TRUE(s.dlg->m_bConnectFailed);
  ASSERT_EQ(s.dialogs->messages.size(), 1u);
  EXPECT_EQ(s.dialogs->messages[0], kvdl::kConnectFailedText);
  EXPECT_FALSE(s.dlg->IsCreated());
  EXPECT_EQ(s.dlg->ReleaseCount(), 1);
  EXPECT_EQ(s.dlg->m_pConfig, nullptr);
  EXPECT_EQ(s.dlg->DoModal(), 0) << "a closed window has no modal run";
}

TEST_F(MainWindowStartup, AnErrorPageStillYieldsARecordOfDefaults) {
  status_ = 404;
  page_ = "<html><body>Not here</body></html>";
  Started s = Start();
  ASSERT_TRUE(s.dlg->IsCreated());
  EXPECT_TRUE(s.dialogs->messages.empty());
  EXPECT_EQ(s.dlg->m_pConfig->agentName.name, L"None");
  EXPECT_EQ(s.dlg->m_pConfig->MaxConnection.num, L"200");
  EXPECT_EQ(s.backend->frame.Width(), 0);
  EXPECT_EQ(s.backend->frame.Height(), 0);
}

TEST_F(MainWindowStartup, ReturnAndEscapeDoNothingAndTheWindowMenuOffersTheAboutBox) {
  Started s = Start();
  s.dlg->DispatchEvent(platform::WM_KEYDOWN, platform::VK_RETURN, 0);
  s.dlg->DispatchEvent(platform::WM_KEYDOWN, platform::VK_ESCAPE, 0);
  EXPECT_TRUE(s.dlg->IsCreated());
  EXPECT_EQ(s.dlg->ReleaseCount(), 0);

  s.dialogs->menuChoice = kvdl::IDM_ABOUTBOX;
  s.dlg->DispatchEvent(platform::WM_SYSKEYDOWN, platform::VK_SPACE, 0);
  EXPECT_EQ(s.dialogs->menuTexts, (std::vector<std::wstring>{L"&About KV Rezidazuda..."}));
  EXPECT_EQ(s.dialogs->aboutBoxes, 1);
  s.dlg->Send(platform::WM_SYSCOMMAND, 0xF060, 0);  // another system command: nothing
  EXPECT_EQ(s.dialogs->aboutBoxes, 1);
}

TEST_F(MainWindowStartup, EveryWayOfEndingReleasesExactlyOnce) {
  Started closed = Start();
  closed.dlg->Send(platform::WM_CLOSE, 0, 0);
  EXPECT_FALSE(closed.dlg->IsCreated());
  EXPECT_TRUE(closed.dlg->m_bClosing);
  EXPECT_EQ(closed.dlg->ReleaseCount(), 1);

  Started destroyed = Start();
  destroyed.dlg->Destroy();
  EXPECT_EQ(destroyed.dlg->ReleaseCount(), 1);
  EXPECT_EQ(destroyed.dlg->m_pConfig, nullptr);
}

}  // namespace
