// The main window runs a download on the scripted fake engine module:
// start-up, the task, the tick through every state, completion and the
// event reports that go out on the way.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "app/main_dlg.h"
#include "app/resource_strings.h"
#include "config/name_hash.h"
#include "local_http_server.h"
#include "task_fixture.h"
#include "platform/ini_file.h"
#include "platform/message_queue.h"
#include "platform/recording_window_backend.h"
#include "report/statistics_report.h"
#include "sandbox.h"
#include "ui/skin_constants.h"
#include "util/text.h"

namespace {

TEST_F(MainWindowTask, RunsFromCheckingThroughPauseToTheStartedInstaller) {
  SetPageValue("peerSource", "source", "127.0.0.2::None");
  SetPageValue("serverport", "number", "7001x");
  SetPageValue("httpDLUrl", "Urls", "http://127.0.0.1:1/m1/|http://127.0.0.1:1/m2//|");
  SetPageValue("clientname", "clientname", "setup.sh");
  SetPageValue("applicationName", "name", "Sky Online");
  SetPageValue("ReportTime", "time", "1");  // a periodic report every 60 downloading ticks
  Script(
      "refuseport 7000\n"
      "name GameClient\n"
      "step 2 10 0 0 0\n"
      "step 1 42.37 1610612736 4294967296 0\n"
      "step 3 26.14 1610612736 4294967296 524288 http=1000 server=2000 peer=3000 conn=5 httpspeed=10 "
      "serverspeed=20 peerspeed=30 upspeed=40\n"
      "step 3 99.6 4277787853 4294967296 1024 http=1000 server=2000 peer=3000 conn=3 httpspeed=5\n"
      "step 5 100 4294967296 4294967296 0 http=1000 server=2000 peer=3000\n");
  // A remembered port the engine refuses: one retry on any port, the file keeps it.
  fs::create_directories(PortFolder());
  kvdl::platform::WriteProfileString(kvdl::FromUtf8((PortFolder() / "config.ini").string()), L"port", L"number", L"7000");
  const fs::path folder = sandbox_.Files() / "games";
  const fs::path installer = folder / "GameClient" / "setup.sh";
  fs::create_directories(installer.parent_path());
  const fs::path marker = sandbox_.Files() / "installer-ran";
  // The installer also notes when it started and when the engine was last
  // called (the call log's change time), before the marker the test waits on.
  const fs::path started = sandbox_.Files() / "installer-started";
  std::ofstream(installer) << "#!/bin/sh\necho \"$(date +%s.%N) $(stat -c %.9Y '" << Files("log") << "')\" > '"
                           << started.string() << "'\npwd > '" << marker.string() << "'\n";
  fs::permissions(installer, fs::perms::owner_all);

  Open(folder.string() + "//");
  DeliverTorrent();  // the engine starts, report 4 goes out and the task is made, as in a real run
  ASSERT_NE(dlg_->Task().Handle(), 0u);
  EXPECT_TRUE(dlg_->HasTimer(kvdl::CKVReziDazudaDlg::TIMER_PROGRESS));
  EXPECT_TRUE(dlg_->HasTimer(kvdl::CKVReziDazudaDlg::TIMER_PEER_SOURCE));
  ASSERT_NE(dlg_->m_pCompositionBitmap, nullptr);
  const kvdl::platform::Image& composition = *dlg_->m_pCompositionBitmap;

  Tick();  // state 2: nothing changes
  EXPECT_EQ(dlg_->m_nPage, kvdl::PAGE_SETUP);
  EXPECT_EQ(dlg_->Status(), L"Downloading Seed files have been completed");

  EXPECT_EQ(backend_->title, "Sky Online");
  Tick();
  EXPECT_EQ(dlg_->m_nPage, kvdl::PAGE_DOWNLOADING);
  EXPECT_EQ(dlg_->Status(), L"Checking Files...42.4% [1536 MB]");
  EXPECT_EQ(backend_->title, "Sky Online") << "checking shows no download figure";
  EXPECT_TRUE(HasColour(composition, dlg_->m_rcClientDl, kvdl::kCheckingColour));
  EXPECT_EQ(dlg_->m_fProgress, 0.0f);

  Tick();
  EXPECT_EQ(dlg_->Status(), L"1536 MB  out of 4096 MB  at (26.1%) 512 KB");
  EXPECT_TRUE(HasColour(composition, dlg_->m_rcDlStatus, kvdl::kProgressColour));
  EXPECT_TRUE(HasColour(composition, dlg_->m_rcClientDl, kvdl::kTextColour));
  EXPECT_FLOAT_EQ(dlg_->m_fProgress, 26.14f);
  EXPECT_EQ(backend_->title, "26% \u2014 Sky Online");
  const kvdl::platform::Rect bar = dlg_->m_rcProgressFill;
  const int filled = static_cast<int>(bar.Width() * 26.14 / 100.0);
  for (int x = 0; x < filled; ++x) {
    ASSERT_EQ(composition.Pixel(bar.left + x, bar.top), dlg_->m_bmProgressFill.Pixel(x, 0)) << x;
  }
  EXPECT_EQ(dlg_->Statistics().m_nDownloadTicks, 1);
  EXPECT_EQ(dlg_->ReportCountdown(), 60) << "the first downloading tick reports and counts one minute";
  EXPECT_EQ(dlg_->Statistics().m_nMaxP2SPSpeed, 10);
  EXPECT_EQ(dlg_->Statistics().m_nMaxP2PSSpeed, 20);
  EXPECT_EQ(dlg_->Statistics().m_nMaxP2PSpeed, 30);
  EXPECT_EQ(dlg_->Statistics().m_nMaxUploadSpeed, 40u);
  EXPECT_EQ(dlg_->Statistics().m_nMaxConnections, 5);
  EXPECT_EQ(dlg_->Statistics().m_nMaxTotalSpeed, 524288u);
  EXPECT_FLOAT_EQ(static_cast<float>(dlg_->Statistics().m_dFinished), 26.14f);

  dlg_->Task().Module().DLBT_Downloader_Pause(dlg_->Task().Handle());
  Tick();
  EXPECT_EQ(dlg_->Status(), L"Paused...");
  EXPECT_TRUE(HasColour(composition, dlg_->m_rcDlStatus, kvdl::kPausedColour));
  EXPECT_EQ(dlg_->Statistics().m_nDownloadTicks, 1);
  dlg_->Task().Module().DLBT_Downloader_Resume(dlg_->Task().Handle());

  Tick();
  EXPECT_EQ(backend_->title, "99% \u2014 Sky Online") << "not done yet: the figure is never rounded up";
  EXPECT_EQ(dlg_->Statistics().m_nDownloadTicks, 2);
  EXPECT_EQ(dlg_->ReportCountdown(), 59) << "a paused tick does not count";
  EXPECT_EQ(dlg_->Statistics().m_nMaxP2SPSpeed, 10) << "maxima never fall";
  EXPECT_EQ(dlg_->Statistics().m_nMaxConnections, 5);

  // A peer-source timer tick and a foreign id.
  dlg_->Send(kvdl::platform::WM_TIMER, kvdl::CKVReziDazudaDlg::TIMER_PEER_SOURCE, 0);
  dlg_->Send(kvdl::platform::WM_TIMER, 1, 0);

  Tick();  // finished: completion starts the installer and ends the window
  EXPECT_EQ(dlg_->m_nPage, kvdl::PAGE_DONE);
  EXPECT_EQ(dlg_->m_fProgress, 100.0f);
  EXPECT_EQ(dlg_->Status(), L"Done..Starting  setup.sh");
  EXPECT_FALSE(dlg_->HasTimer(kvdl::CKVReziDazudaDlg::TIMER_PROGRESS));
  EXPECT_FALSE(dlg_->HasTimer(kvdl::CKVReziDazudaDlg::TIMER_PEER_SOURCE));
  EXPECT_EQ(dlg_->Task().Handle(), 0u);
  EXPECT_TRUE(dlg_->Completed());
  EXPECT_FALSE(dlg_->IsCreated());
  EXPECT_EQ(dlg_->m_strSaveFolder, kvdl::FromUtf8(folder.string()));
  EXPECT_TRUE(dialogs_->messages.empty());
  EXPECT_TRUE(kvdl::platform::PumpMessagesUntil([&] { return fs::exists(marker) && fs::file_size(marker) > 0; }, 10000));
  EXPECT_EQ(ReadFile(marker.string()), installer.parent_path().string() + "\n") << "runs in its own folder";
  {
    // Started after the task's release and the settle that lets the engine
    // close its files (3 s; at least 2 s leaves room for a slow machine).
    std::istringstream times(ReadFile(started.string()));
    double startedAt = 0, lastCallAt = 0;
    ASSERT_TRUE(times >> startedAt >> lastCallAt) << times.str();
    EXPECT_GE(startedAt - lastCallAt, 2.0) << "the installer started before the engine had settled";
  }
  EXPECT_FALSE(fs::exists(kvdl::ToUtf8(kvdl::SessionFilePath(
      kvdl::FromUtf8((sandbox_.Home() / ".cache/kvdl/").string()), L"kvdemo"))));
  // No further tick reaches the released task.
  Tick();

  const std::string log = Log();
  const auto startups = LinesStartingWith(log, "DLBT_Startup ");
  ASSERT_EQ(startups.size(), 2u);
  EXPECT_EQ(startups[0], "DLBT_Startup 7000 KVDL Stream (null) {7C3E2A91-5B4D-4E8F-9A16-2D0C8B3F5E47}");
  EXPECT_EQ(startups[1], "DLBT_Startup 0 KVDL Stream (null) {7C3E2A91-5B4D-4E8F-9A16-2D0C8B3F5E47}");
  EXPECT_EQ(kvdl::platform::ReadProfileString(kvdl::FromUtf8((PortFolder() / "config.ini").string()), L"port",
                                        L"number", L"", 260),
            L"7000");
  EXPECT_EQ(LinesStartingWith(log, "DLBT_AddServerIP"),
            (std::vector<std::string>{"DLBT_AddServerIP 127.0.0.2", "DLBT_AddServerIP ", "DLBT_AddServerIP None"}));
  EXPECT_EQ(LinesStartingWith(log, "DLBT_Downloader_SetMaxSessionPerHttp"),
            std::vector<std::string>{"DLBT_Downloader_SetMaxSessionPerHttp 1 4"});
  EXPECT_TRUE(LinesStartingWith(log, "DLBT_Downloader_SetHttpUse").empty()) << "the mirrors alongside by default";
  // Two creation-time rounds and one timer round, each of three fields.
  const auto peers = LinesStartingWith(log, "DLBT_Downloader_AddPeerSource");
  ASSERT_EQ(peers.size(), 6u);
  EXPECT_EQ(peers[0], "DLBT_Downloader_AddPeerSource 1 127.0.0.2 7001");
  EXPECT_EQ(peers[1], "DLBT_Downloader_AddPeerSource 1  7001");
  // Mirrors when the task is created and on each of the two downloading
  // ticks, one trailing '/' removed.
  const std::vector<std::string> mirrors{"DLBT_Downloader_AddHttpDownload 1 http://127.0.0.1:1/m1",
                                         "DLBT_Downloader_AddHttpDownload 1 http://127.0.0.1:1/m2/",
                                         "DLBT_Downloader_AddHttpDownload 1 "};
  std::vector<std::string> thrice;
  for (int round = 0; round < 3; ++round) thrice.insert(thrice.end(), mirrors.begin(), mirrors.end());
  EXPECT_EQ(LinesStartingWith(log, "DLBT_Downloader_AddHttpDownload"), thrice);
  // The creation's round comes with the task's set-up, before the first tick
  // asks for the state.
  const size_t created = log.find("DLBT_Downloader_SetMaxSessionPerHttp");
  ASSERT_NE(created, std::string::npos);
  EXPECT_LT(log.find("DLBT_Downloader_AddHttpDownload", created), log.find("DLBT_Downloader_GetState", created));

  // The start-up calls in their order, then the end of the task.
  size_t at = 0;
  for (const char* name :
       {"DLBT_AddAppToWindowsXPFirewall", "DLBT_GetCurrentXPLimit", "DLBT_Startup", "DLBT_AddServerIP",
        "DLBT_DHT_Start 0", "DLBT_SetUserAgent kvdemo", "DLBT_SetEncryptSetting", "DLBT_SetMaxCacheSize",
        "DLBT_SetP2PTransferAsHttp 1 1", "DLBT_SetMaxTotalConnection", "DLBT_SetMaxHalfOpenConnection",
        "DLBT_Downloader_Initialize_FromBuffer", "DLBT_Downloader_Release", "DLBT_PreShutdown", "DLBT_Shutdown"}) {
    at = log.find(name, at);
    ASSERT_NE(at, std::string::npos) << name << " missing or out of order";
  }
  EXPECT_NE(log.find("DLBT_SetEncryptSetting 2 0\nDLBT_SetEncryptSetting 2 1\n"), std::string::npos);
  EXPECT_EQ(LinesStartingWith(log, "DLBT_Downloader_Release"), std::vector<std::string>{"DLBT_Downloader_Release 1 0"});
  // Completion shuts the engine down; the window's end finds nothing more to shut.
  EXPECT_EQ(LinesStartingWith(log, "DLBT_PreShutdown").size(), 1u);
  EXPECT_EQ(LinesStartingWith(log, "DLBT_Shutdown").size(), 1u);
  EXPECT_EQ(dlg_->ReleaseCount(), 1);
  EXPECT_EQ(log.find("DLBT_ChangeXPConnectionLimit"), std::string::npos);

  const auto reports = EventReports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_NE(reports[0].find("&status=4&"), std::string::npos) << reports[0];
  EXPECT_NE(reports[1].find("&status=0&"), std::string::npos) << reports[1];
  EXPECT_NE(reports[1].find("http=1000&serverP2P=2000"), std::string::npos) << reports[1];
  EXPECT_NE(reports[1].find("&avgP2SPSpeed=500&"), std::string::npos) << "1000 bytes over 2 ticks: " << reports[1];
}

// A task the engine paused for a disk error says why in the status line, in
// the paused colour, and goes back to its progress once it runs again.
TEST_F(MainWindowTask, ADiskErrorPauseNamesTheSaveFolder) {
  Script(
      "step 3 26.14 1610612736 4294967296 524288\n"
      "step 4 26.14 1610612736 4294967296 0 error=1\n"
      "step 4 26.14 1610612736 4294967296 0\n"
      "step 4 26.14 1610612736 4294967296 0 error=2\n"
      "step 3 30 1717986918 4294967296 524288\n");
  const std::string folder = Files("games");
  Open(folder + "/");
  ASSERT_TRUE(dlg_->StartEngine());
  ASSERT_TRUE(dlg_->CreateTask());
  const kvdl::platform::Image& composition = *dlg_->m_pCompositionBitmap;
  Tick();
  EXPECT_EQ(dlg_->Statistics().m_nDownloadTicks, 1);
  // One line per paused step: disk full, a plain pause, another disk error.
  const std::wstring folderText = kvdl::FromUtf8(folder);
  for (const std::wstring& status :
       {L"Not enough disk space in " + folderText, std::wstring(L"Paused..."), L"Cannot write to " + folderText}) {
    Tick();
    EXPECT_EQ(dlg_->Status(), status);
    EXPECT_TRUE(HasColour(composition, dlg_->m_rcDlStatus, kvdl::kPausedColour));
    EXPECT_EQ(dlg_->Statistics().m_nDownloadTicks, 1) << "a paused tick is no downloading tick";
  }
  Tick();
  EXPECT_EQ(dlg_->Status(), L"1638 MB  out of 4096 MB  at (30.0%) 512 KB");
  EXPECT_EQ(dlg_->Statistics().m_nDownloadTicks, 2);
}

TEST_F(MainWindowTask, AFailedTaskCreationTellsReportsAndCloses) {
  // Makes the engine refuse to initialise the task, although the engine itself starts.
  Script("init 0\n");
  Open(Files("games"));
  ASSERT_TRUE(dlg_->StartEngine());
  EXPECT_FALSE(dlg_->CreateTask());
  ASSERT_EQ(dialogs_->messages.size(), 1u);
  EXPECT_EQ(dialogs_->messages[0], L"Initialize failed");
  EXPECT_EQ(dialogs_->captions[0], kvdl::kProductName);
  // A timer left running would tick for a task that was never made.
  EXPECT_FALSE(dlg_->HasTimer(kvdl::CKVReziDazudaDlg::TIMER_PROGRESS));
  EXPECT_FALSE(dlg_->IsCreated());
  const auto reports = EventReports();
  ASSERT_FALSE(reports.empty());
  EXPECT_NE(reports[0].find("?http=0&serverP2P=0&"), std::string::npos) << reports[0];
  EXPECT_NE(reports[0].find("&status=6&"), std::string::npos) << reports[0];
  // The last 17 characters are exactly this field, so the report must end with it and its value is
  // a plain 0.
  EXPECT_EQ(reports[0].substr(reports[0].size() - 17), "&avguploadspeed=0");
}

TEST_F(MainWindowTask, TheConnectionLimitMessageShowsOnlyForASuccessfulRaise) {
  struct Case {
    const char* script;
    bool shown;
  } cases[] = {
      {"xplimit 0\nxpchange 1\n", false},
      {"xplimit 512\nxpchange 1\n", false},
      {"xplimit 600\nxpchange 1\n", false},
      {"xplimit 100\nxpchange 0\n", false},
      {"xplimit 100\nxpchange 1\n", true},
  };
  Open(Files("games"));
  for (const Case& c : cases) {
    Script(c.script);
    // The module reads its script when it starts, after the limit query.
    dlg_->Task().Module().DLBT_Startup(0, "", nullptr, "");
    dlg_->Task().Module().DLBT_Shutdown();
    dialogs_->messages.clear();
    dialogs_->captions.clear();
    dlg_->StartEngine();
    dlg_->Task().Module().DLBT_Shutdown();
    if (!c.shown) {
      EXPECT_TRUE(dialogs_->messages.empty()) << c.script;
      continue;
    }
    ASSERT_EQ(dialogs_->messages.size(), 1u) << c.script;
    EXPECT_EQ(dialogs_->messages[0],
              L"System has been optimized to provide faster download speed. Please reboot the system if the speed "
              L"is not fast enough");
    EXPECT_EQ(dialogs_->captions[0], L"Auto Optimizing");
  }
}

TEST_F(MainWindowTask, TheChosenPortIsRememberedOnlyWhereItsFolderExists) {
  // The engine reports 6999 as the port it took.
  Script("port 6999\n");
  Open(Files("games"));
  dlg_->StartEngine();
  EXPECT_FALSE(fs::exists(PortFolder())) << "the program never makes its folder";
  fs::create_directories(PortFolder());
  // The same start as before, but now the folder exists and the port can be written.
  dlg_->StartEngine();
  EXPECT_EQ(kvdl::platform::ReadProfileString(kvdl::FromUtf8((PortFolder() / "config.ini").string()), L"port",
                                        L"number", L"", 260),
            L"6999");
  dlg_->StartEngine();
  // The third start must ask for the remembered port. The 18 characters include the space after
  // the number, so a longer number such as 69990 would not pass.
  EXPECT_EQ(LinesStartingWith(Log(), "DLBT_Startup ").back().substr(0, 18), "DLBT_Startup 6999 ");
}

// The page's numbers reach the engine within their ranges, a mirror
// written in capitals reaches it in the form it takes, and mirrors that fill
// are set before the first mirror is given.
TEST_F(MainWindowTask, PageValuesReachTheEngineBoundedAndInOneForm) {
  SetPageValue("httpUse", "mode", "fill");
  SetPageValue("MaxConnection", "num", "5000");
  SetPageValue("HalfConnection", "num", "-4");
  SetPageValue("httpSessionNumber", "number", "40");
  SetPageValue("httpDLUrl", "Urls", "HTTPS://Mirror.Example/dl/");
  Open(Files("games"));
  dlg_->StartEngine();
  ASSERT_TRUE(dlg_->CreateTask());
  const std::string log = Log();
  EXPECT_EQ(LinesStartingWith(log, "DLBT_SetMaxTotalConnection"),
            std::vector<std::string>{"DLBT_SetMaxTotalConnection 1000"});
  EXPECT_EQ(LinesStartingWith(log, "DLBT_SetMaxHalfOpenConnection"),
            std::vector<std::string>{"DLBT_SetMaxHalfOpenConnection 0"});
  EXPECT_EQ(LinesStartingWith(log, "DLBT_Downloader_SetMaxSessionPerHttp"),
            std::vector<std::string>{"DLBT_Downloader_SetMaxSessionPerHttp 1 16"});
  EXPECT_EQ(LinesStartingWith(log, "DLBT_Downloader_AddHttpDownload"),
            std::vector<std::string>{"DLBT_Downloader_AddHttpDownload 1 https://Mirror.Example/dl"});
  EXPECT_EQ(LinesStartingWith(log, "DLBT_Downloader_SetHttpUse"),
            std::vector<std::string>{"DLBT_Downloader_SetHttpUse 1 1"});
  EXPECT_LT(log.find("DLBT_Downloader_SetHttpUse"), log.find("DLBT_Downloader_AddHttpDownload"));
}

TEST_F(MainWindowTask, AnInstallerNothingOpensIsNamedInTheMessage) {
  // The client name equals the task's name, and the expected path holds it once, as
  // games/GameClient, where the full run above has games/GameClient/setup.sh. The test puts no
  // file there, so nothing can be started.
  SetPageValue("clientname", "clientname", "GameClient");
  Script("name GameClient\nstep 5 100 10 10 0\n");
  Open(Files("games") + "/");
  dlg_->StartEngine();
  ASSERT_TRUE(dlg_->CreateTask());
  // The first step is already the finished state, so a single tick goes straight to completion.
  Tick();
  ASSERT_EQ(dialogs_->messages.size(), 1u);
  EXPECT_EQ(dialogs_->messages[0], L"Download completed. Please start the installing the game at :" +
                                       kvdl::FromUtf8(Files("games")) + L"/GameClient");
  // Failing to start the installer is not a failed download: the window still closes, and the
  // report still carries status 0.
  EXPECT_FALSE(dlg_->IsCreated());
  const auto reports = EventReports();
  ASSERT_FALSE(reports.empty());
  EXPECT_NE(reports.back().find("&status=0&"), std::string::npos) << reports.back();
}

}  // namespace
