// Every prompt, message and menu runs a nested loop in which the progress
// tick and close requests keep arriving. Whatever ends the window inside
// one (the download completing, a close request), the loop's caller does
// nothing more afterwards, whatever the player then answers: the window is
// released once, the engine shut down once, no launcher is written, and the
// reports are those of the ordinary end.
#include <gtest/gtest.h>

#include <regex>

#include "app/resource_strings.h"
#include "config/name_hash.h"
#include "platform/message_queue.h"
#include "platform/tray_icon.h"
#include "platform/user_folders.h"
#include "report/statistics_report.h"
#include "task_fixture.h"

namespace {

using kvdl::platform::Point;
using kvdl::platform::Rect;

// The nested loop the event arrives in, and how the test opens it.
enum class Loop { kStopPrompt, kDiscardConfirmation, kFloatMenu, kQuitPrompt, kTrayMenu, kInstallerMessage };
// What arrives inside it.
enum class Event { kCompletion, kCloseRequest };

struct Row {
  const char* name;
  Loop loop;
  Event event;
  std::vector<int> answers;  // the player's answers to the prompts, in order
  unsigned menuChoice;       // the item picked from the menu
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

using kvdl::CFloatWnd;
using kvdl::IDCANCEL;
using kvdl::IDNO;
using kvdl::IDOK;
using kvdl::platform::kTrayCloseCommand;
using kvdl::platform::kTrayShowCommand;

const Row kRows[] = {
    {"CompletionInStopPromptThenYes", Loop::kStopPrompt, Event::kCompletion, {IDOK}, 0},
    {"CompletionInStopPromptThenNoOk", Loop::kStopPrompt, Event::kCompletion, {IDNO, IDOK}, 0},
    {"CompletionInDiscardConfirmationThenOk", Loop::kDiscardConfirmation, Event::kCompletion, {IDNO, IDOK}, 0},
    {"CompletionInFloatMenuThenPause", Loop::kFloatMenu, Event::kCompletion, {}, CFloatWnd::ID_PAUSE},
    {"CompletionInFloatMenuThenResume", Loop::kFloatMenu, Event::kCompletion, {}, CFloatWnd::ID_RESUME},
    {"CompletionInFloatMenuThenShow", Loop::kFloatMenu, Event::kCompletion, {}, CFloatWnd::ID_SHOW},
    {"CompletionInFloatMenuThenHide", Loop::kFloatMenu, Event::kCompletion, {}, CFloatWnd::ID_HIDE},
    {"CompletionInFloatMenuThenCloseYes", Loop::kFloatMenu, Event::kCompletion, {IDOK}, CFloatWnd::ID_CLOSE},
    {"CompletionInQuitPromptThenOk", Loop::kQuitPrompt, Event::kCompletion, {IDOK}, 0},
    {"CompletionInTrayMenuThenShow", Loop::kTrayMenu, Event::kCompletion, {}, kTrayShowCommand},
    {"CompletionInTrayMenuThenClose", Loop::kTrayMenu, Event::kCompletion, {}, kTrayCloseCommand},
    {"CloseInStopPromptThenYes", Loop::kStopPrompt, Event::kCloseRequest, {IDOK}, 0},
    {"CloseInStopPromptThenNoOk", Loop::kStopPrompt, Event::kCloseRequest, {IDNO, IDOK}, 0},
    {"CloseInDiscardConfirmationThenOk", Loop::kDiscardConfirmation, Event::kCloseRequest, {IDNO, IDOK}, 0},
    {"CloseInFloatMenuThenPause", Loop::kFloatMenu, Event::kCloseRequest, {}, CFloatWnd::ID_PAUSE},
    {"CloseInFloatMenuThenCloseYes", Loop::kFloatMenu, Event::kCloseRequest, {IDOK}, CFloatWnd::ID_CLOSE},
    {"CloseInQuitPromptThenOk", Loop::kQuitPrompt, Event::kCloseRequest, {IDOK}, 0},
    {"CloseInTrayMenuThenShow", Loop::kTrayMenu, Event::kCloseRequest, {}, kTrayShowCommand},
    {"CloseInInstallerMessage", Loop::kInstallerMessage, Event::kCloseRequest, {}, 0},
};

class NestedLoops : public MainWindowTask, public ::testing::WithParamInterface<Row> {
 protected:
  // The statuses of the event reports, in order, once `count` have arrived
  // (or what arrived within a few seconds).
  std::vector<int> Statuses(size_t count) {
    kvdl::platform::PumpMessagesUntil([&] { return EventReports().size() >= count; }, 5000);
    std::vector<int> statuses;
    for (const std::string& report : EventReports()) {
      std::smatch m;
      if (std::regex_search(report, m, std::regex("[?&]status=(-?\\d+)"))) statuses.push_back(std::stoi(m[1]));
    }
    return statuses;
  }
  size_t Calls(const std::string& name) {
    size_t n = 0;
    for (const std::string& line : LinesStartingWith(Log(), name)) n += line == name || line.rfind(name + " ", 0) == 0;
    return n;
  }
  void Press(const Rect& r) {
    backend_->pointer = Point{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    dlg_->DispatchEvent(kvdl::platform::WM_LBUTTONDOWN, kvdl::platform::MK_LBUTTON, 0);
  }
  std::vector<std::string> Launchers() {
    std::vector<std::string> found;
    const fs::path desktop = kvdl::ToUtf8(kvdl::platform::DesktopFolder());
    if (!fs::exists(desktop)) return found;
    for (const auto& entry : fs::directory_iterator(desktop)) found.push_back(entry.path().filename().string());
    return found;
  }
};

TEST_P(NestedLoops, NothingActsOnTheEndedWindow) {
  const Row& row = GetParam();
  // The installer is there and runs, except where its message is the loop.
  SetPageValue("clientname", "clientname", "setup.sh");
  const fs::path folder = sandbox_.Files() / "games";
  if (row.loop != Loop::kInstallerMessage) {
    const fs::path installer = folder / "GameClient" / "setup.sh";
    fs::create_directories(installer.parent_path());
    std::ofstream(installer) << "#!/bin/sh\nexit 0\n";
    fs::permissions(installer, fs::perms::owner_all);
  }
  // The quit prompt belongs to the first page, which a downloading tick leaves.
  const bool onFirstPage = row.loop == Loop::kQuitPrompt;
  Script(onFirstPage ? "name GameClient\nstep 5 100 10 10 0\n"
                     : "name GameClient\nstep 3 10 1 10 5\nstep 5 100 10 10 0\n");
  kvdl::Services services = kvdl::DefaultServices();
  services.makeTrayIcon = nullptr;  // no notification area: the floating window is the way back
  services.showNotification = nullptr;
  Open(folder.string(), std::move(services));
  dlg_->Show(true);
  DeliverTorrent();
  ASSERT_NE(dlg_->Task().Handle(), 0u);
  if (!onFirstPage) {
    Tick();
    ASSERT_EQ(dlg_->m_nPage, kvdl::PAGE_DOWNLOADING);
  }
  const fs::path session = kvdl::ToUtf8(
      kvdl::SessionFilePath(kvdl::FromUtf8((sandbox_.Home() / ".cache/kvdl/").string()), L"kvdemo"));
  ASSERT_TRUE(fs::exists(session));

  // The event, inside the loop's first dialog or menu (for the discard
  // confirmation, its second).
  auto event = [this, &row] {
    if (row.event == Event::kCompletion) {
      Tick();
    } else {
      dlg_->Send(kvdl::platform::WM_CLOSE, 0, 0);
    }
  };
  dialogs_->answers = row.answers;
  dialogs_->menuChoice = row.menuChoice;
  if (row.loop == Loop::kDiscardConfirmation) {
    dialogs_->whileOpen = [this, event] { dialogs_->whileOpen = event; };
  } else {
    dialogs_->whileOpen = event;
  }
  switch (row.loop) {
    case Loop::kStopPrompt:
    case Loop::kDiscardConfirmation:
      Press(dlg_->m_rcStop);
      break;
    case Loop::kFloatMenu:
      dlg_->MinimiseToTray();
      ASSERT_NE(dlg_->FloatWindow(), nullptr);
      dlg_->FloatWindow()->DispatchEvent(kvdl::platform::WM_RBUTTONUP, 0, 0);
      break;
    case Loop::kQuitPrompt:
      Press(dlg_->m_rcClose);
      break;
    case Loop::kTrayMenu:
      dlg_->Send(kvdl::WM_TRAY_NOTIFY, kvdl::kTrayIconId, kvdl::platform::WM_RBUTTONUP);
      break;
    case Loop::kInstallerMessage:
      Tick();
      ASSERT_EQ(dialogs_->messages.size(), 1u);
      EXPECT_EQ(dialogs_->messages[0].rfind(L"Download completed. Please start the installing the game at :", 0), 0u);
      break;
  }
  EXPECT_FALSE(dialogs_->whileOpen) << "the event never arrived";
  // Late messages of the ended window find nothing to act on.
  Tick();
  dlg_->Send(kvdl::platform::WM_CLOSE, 0, 0);

  EXPECT_FALSE(dlg_->IsCreated());
  EXPECT_EQ(dlg_->ReleaseCount(), 1);
  EXPECT_EQ(Calls("DLBT_Downloader_Release"), 1u);
  EXPECT_EQ(Calls("DLBT_PreShutdown"), 1u);
  EXPECT_EQ(Calls("DLBT_Shutdown"), 1u);
  EXPECT_EQ(Calls("DLBT_Downloader_Pause") + Calls("DLBT_Downloader_Resume"), 0u);
  EXPECT_EQ(Launchers(), std::vector<std::string>{});
  const bool completed = row.event == Event::kCompletion || row.loop == Loop::kInstallerMessage;
  EXPECT_EQ(dlg_->Completed(), completed);
  EXPECT_EQ(Calls("DLBT_Downloader_Release 1 0"), 1u) << "the files stay";
  // Completion forgets the session; a close keeps it for the next start.
  EXPECT_EQ(fs::exists(session), !completed);
  EXPECT_EQ(Statuses(2), (std::vector<int>{kvdl::kReportEngineStarted,
                                           completed ? kvdl::kReportCompleted : kvdl::kReportClosed}));
}

INSTANTIATE_TEST_SUITE_P(Rows, NestedLoops, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& i) { return std::string(i.param.name); });

}  // namespace
