// The player's controls on the main window: what a press does at each
// button, link and background spot on each page, pausing and resuming with
// their reports and engine calls, the notification-area icon and the
// floating window, and links that reach the browser as one argument.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>

#include "app/resource_strings.h"
#include "platform/message_queue.h"
#include "task_fixture.h"
#include "ui/skin_constants.h"

namespace {

using kvdl::platform::Point;
using kvdl::platform::Rect;

// Halves with integer division, so {10, 20, 41, 30} gives (25, 25). The right and bottom edges lie
// just outside a rectangle, and the middle still falls inside any visible control, so a press
// there hits it.
Point Centre(const Rect& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

// Compares whole strings, not parts of them: "bar Progress 10" is not found in a list that holds
// only "bar Progress 100".
bool Has(const std::vector<std::string>& items, const std::string& item) {
  return std::find(items.begin(), items.end(), item) != items.end();
}

// The notification area as the window sees it: it keeps the icon like the
// real one (a second Add is refused) and lets the test click the icon.
struct RecordingTray : kvdl::platform::TrayIcon {
  // Kept outside the icon object so a test can read the counts and fire the callbacks without
  // reaching the object itself, which is handed over as a unique_ptr. The counts add up over all
  // icons made in one test.
  struct Log {
    int adds = 0, refusals = 0, removes = 0;
    std::wstring tip;
    Callbacks callbacks;
  };
  explicit RecordingTray(Log& log) : log_(log) {}
  // A refused call leaves the tip and callbacks of the first successful one in place, so the test
  // keeps clicking the icon that was accepted.
  bool Add(const kvdl::platform::Image&, const std::wstring& tip, Callbacks callbacks) override {
    if (added_) {
      ++log_.refusals;
      return false;
    }
    added_ = true;
    ++log_.adds;
    log_.tip = tip;
    log_.callbacks = std::move(callbacks);
    return true;
  }
  void Remove() override {
    // Counts only a removal that takes an icon away. Calling Remove again on an absent icon
    // changes nothing, so a count of 1 means one icon went, not that one call was made.
    if (added_) ++log_.removes;
    added_ = false;
  }
  bool Added() const override { return added_; }
  bool Embedded() const override { return added_; }

 private:
  Log& log_;
  bool added_ = false;
};

// Adds recorders for the icon, the balloons and the browser to the base task fixture, plus helpers
// that press, type and sum up what happened. A usual test opens a window with OpenOn, acts through
// Press or Key, then reads the recorders.
class MainWindowControls : public MainWindowTask {
 protected:
  void SetUp() override {
    MainWindowTask::SetUp();
    // Next fetches the torrent from here; it never arrives before the test ends.
    SetPageValue("httptorrent", "address", server_.Url("/game.torrent"));
    // Links go to a recording browser: one line per argument, in brackets.
    const fs::path browser = sandbox_.Files() / "browser";
    // The script quotes each argument and prints it as data through %s, so special characters in a
    // link come out unchanged. It appends, so repeated launches add lines, and a link split in two
    // would show as two bracketed lines. The temporary stream closes at the end of this statement,
    // so the script is complete on disk before it is made executable.
    std::ofstream(browser) << "#!/bin/sh\nfor a; do printf '[%s]\\n' \"$a\" >> '" << Files("opened") << "'; done\n";
    fs::permissions(browser, fs::perms::owner_all);
    sandbox_.SetEnv("BROWSER", browser.string());
  }

  // Starts from the default services and swaps only the icon and the balloon. The lambdas hold the
  // fixture's `this`, as they write into tray_ and notifications_ long after this method has
  // returned.
  kvdl::Services RecordingServices() {
    kvdl::Services services = kvdl::DefaultServices();
    services.makeTrayIcon = [this] { return std::make_unique<RecordingTray>(tray_); };
    services.showNotification = [this](const kvdl::platform::Notification& n) {
      notifications_.push_back(n);
      return true;
    };
    return services;
  }

  // A shown main window on `page` (later pages are reached as the workflow would: forward only).
  void OpenOn(int page) {
    Open(Files("games"), RecordingServices());
    dlg_->Show(true);
    dlg_->SetPage(page);
  }

  // Moves the pointer to `at` and presses the left button there, as a real
  // click does (so the button under it is hot when pressed); the press
  // message's own point is elsewhere, as the press point is read from the
  // pointer.
  void Press(Point at) {
    // Set before the events are sent, as the handlers read the pointer while they run. A later
    // change would make the press land on the previous spot.
    backend_->pointer = at;
    dlg_->DispatchEvent(kvdl::platform::WM_MOUSEMOVE, 0, kvdl::platform::MakePointLParam(at.x, at.y));
    dlg_->DispatchEvent(kvdl::platform::WM_LBUTTONDOWN, kvdl::platform::MK_LBUTTON,
                        kvdl::platform::MakePointLParam(0, 0));
  }

  kvdl::CFloatWnd* Float() { return dlg_->FloatWindow(); }
  // Takes the most recently made top-level window, or null when there is none. It is the floating
  // window only as long as nothing else has opened a top-level window after it.
  kvdl::platform::RecordingWindowBackend* FloatBackend() {
    return backend_->topLevels.empty() ? nullptr : backend_->topLevels.back();
  }
  // Reads the file afresh on each call, because the browser is a separate process that writes some
  // time after the press. Callers poll this inside PumpMessagesUntil.
  std::vector<std::string> OpenedLines() {
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(Files("opened")));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // What the last press or key led to on `page` (see the tables below);
  // "" = nothing.
  std::string Outcome(int page, size_t reportsBefore) {
    std::vector<std::string> seen;
    if (!dlg_->IsCreated()) seen.push_back("close");
    if (Has(backend_->calls, "drag")) seen.push_back("drag");
    // The first line of the first question tells the two apart: the resume-later text belongs to
    // stopping a download, anything else counts as the quit question. With no answer queued the
    // window stays open, so the outcome is "quit?" and not "close+quit?".
    if (!dialogs_->asked.empty()) seen.push_back(dialogs_->asked[0][0] == kvdl::kResumeLaterText ? "stop?" : "quit?");
    if (!dialogs_->folderStarts.empty()) seen.push_back("folder");
    // Needs the page it started on as well as the present one; otherwise a window opened on the
    // starting page would count as having moved there.
    if (page == kvdl::PAGE_SETUP && dlg_->m_nPage == kvdl::PAGE_STARTING) seen.push_back("next");
    // The button shows Resume while the task is paused, hence RESUME_NORMAL. Asking for exactly
    // one new report also catches a pause that reports twice or not at all.
    if (dlg_->m_nPauseButton == kvdl::RESUME_NORMAL && EventReports().size() == reportsBefore + 1)
      seen.push_back("pause");
    // The main window must be hidden but still exist, with the floating window showing in its
    // place. A closed window is therefore never taken for a minimised one.
    if (dlg_->IsCreated() && !dlg_->IsVisible() && Float() != nullptr && Float()->IsVisible())
      seen.push_back("minimise");
    std::string joined;
    for (const std::string& s : seen) joined += (joined.empty() ? "" : "+") + s;
    return joined;
  }
  // On a fresh window on each page in turn, `act` leads to the outcome the
  // page's column of the case names (setup, starting, downloading, done).
  template <typename Case, typename Act>
  void ExpectOnEachPage(const Case& c, const std::string& what, Act act) {
    const std::pair<int, const char*> pages[] = {{kvdl::PAGE_SETUP, c.setup},
                                                 {kvdl::PAGE_STARTING, c.starting},
                                                 {kvdl::PAGE_DOWNLOADING, c.downloading},
                                                 {kvdl::PAGE_DONE, c.done}};
    for (const auto& [page, expected] : pages) {
      OpenOn(page);
      // Taken after the window has opened, so reports from opening it or from earlier windows are
      // not credited to `act`. The backend calls are cleared next for the same reason.
      const size_t reportsBefore = EventReports().size();
      backend_->calls.clear();
      act();
      EXPECT_EQ(Outcome(page, reportsBefore), expected) << what << " on page " << page;
      // Destroys the window before the next page opens, so pause state, focus or a hidden window
      // cannot carry over to the next case.
      dlg_.reset();
    }
  }
  void Key(unsigned key, kvdl::platform::LPARAM flags = 0) {
    dlg_->DispatchEvent(kvdl::platform::WM_KEYDOWN, key, flags);
  }
  // Counts over the whole test so far. The ampersands on both sides make the match exact: "1" does
  // not match "&status=12&". In return, the status must have another field before and after it in
  // the report.
  size_t ReportsWith(const std::string& status) {
    const auto reports = EventReports();
    return static_cast<size_t>(std::count_if(reports.begin(), reports.end(), [&](const std::string& r) {
      return r.find("&status=" + status + "&") != std::string::npos;
    }));
  }

  RecordingTray::Log tray_;
  std::vector<kvdl::platform::Notification> notifications_;
};

TEST_F(MainWindowControls, EachSpotOnEachPageDoesWhatItsPageSays) {
  // The spots, from the window's own rectangles.
  Open(Files("games"), RecordingServices());
  // The points are copied out as plain values, so they stay usable after this window is destroyed
  // and serve for each window opened later. This relies on every window having the same layout.
  const std::map<std::string, Point> spots = {
      {"help", Centre(dlg_->m_rcHelp)},
      {"terms", Centre(dlg_->m_rcTermsLink)},
      {"minimise", Centre(dlg_->m_rcMinimize)},
      {"close", Centre(dlg_->m_rcClose)},
      {"browse", Centre(dlg_->m_rcBrowse)},
      {"cancel/stop", Centre(dlg_->m_rcCancel)},
      {"next/pause", Centre(dlg_->m_rcNext)},
      {"strip", {dlg_->m_rcStrip.left + 2, dlg_->m_rcStrip.top + 2}},
      {"bar", Centre(dlg_->m_rcProgressFrame)},
      {"background", {10, dlg_->m_rcClient.bottom - 4}},
  };
  // The rows "cancel/stop" and "next/pause" press one point for two buttons, which only makes
  // sense if their rectangles are equal. Should the layout change, this stops the test before it
  // gives misleading results.
  ASSERT_EQ(dlg_->m_rcCancel, dlg_->m_rcStop) << "the sample page puts Stop on Cancel";
  ASSERT_EQ(dlg_->m_rcNext, dlg_->m_rcPauseResume) << "and Pause/Resume on Next";
  ASSERT_FALSE(dlg_->m_rcProgressFrame.Contains(spots.at("strip").x, spots.at("strip").y));
  dlg_.reset();

  struct Case {
    const char* spot;
    const char* setup;
    const char* starting;
    const char* downloading;
    const char* done;
  };
  // What each press leads to; "" = nothing (links are checked below).
  const Case cases[] = {
      {"help", "", "", "", ""},
      {"terms", "", "", "", ""},
      {"minimise", "minimise", "minimise", "minimise", "minimise"},
      {"close", "quit?", "close", "stop?", "close"},
      {"browse", "folder", "", "drag", ""},
      {"cancel/stop", "quit?", "", "stop?", ""},
      {"next/pause", "next", "", "pause", ""},
      {"strip", "", "", "drag", ""},
      {"bar", "", "", "", ""},
      {"background", "drag", "", "drag", ""},
  };
  // Two links on four pages make 8 presses, and the same number of launches is awaited below.
  int linkPresses = 0;
  for (const Case& c : cases) {
    ExpectOnEachPage(c, c.spot, [&] {
      Press(spots.at(c.spot));
      if (std::string(c.spot) == "help" || std::string(c.spot) == "terms") ++linkPresses;
    });
  }
  // Every press on a link opened it, whatever the page.
  ASSERT_TRUE(kvdl::platform::PumpMessagesUntil([&] { return OpenedLines().size() >= 8u; }, 10000));
  // The wait ends at eight lines or more, so the file is read again and the exact count still
  // fails if an extra launch has been written by then.
  const auto opened = OpenedLines();
  EXPECT_EQ(linkPresses, 8);
  EXPECT_EQ(opened.size(), 8u);
  EXPECT_EQ(std::count(opened.begin(), opened.end(), "[http://127.0.0.1:8080/help.html]"), 4);
  EXPECT_EQ(std::count(opened.begin(), opened.end(), "[http://127.0.0.1:8080/terms.html]"), 4);
}

TEST_F(MainWindowControls, QuitAsksWithOkFirstAndClosesOnlyOnOk) {
  OpenOn(kvdl::PAGE_SETUP);
  // No answer is queued, so the question does not come back as OK and the window has to stay.
  Press(Centre(dlg_->m_rcCancel));
  ASSERT_EQ(dialogs_->asked.size(), 1u);
  EXPECT_EQ(dialogs_->asked[0], std::vector<std::wstring>{L"Are you sure you want to quit?"});
  EXPECT_TRUE(dlg_->IsCreated());
  dialogs_->answers = {kvdl::IDOK};
  Press(Centre(dlg_->m_rcClose));
  EXPECT_FALSE(dlg_->IsCreated());
  // Covers both presses: the declined one must not have sent a closing report, and the confirmed
  // one must have sent it once.
  EXPECT_EQ(ReportsWith("1"), 1u);
}

TEST_F(MainWindowControls, StartingPageClosesWithoutAsking) {
  OpenOn(kvdl::PAGE_STARTING);
  Press(Centre(dlg_->m_rcClose));
  EXPECT_TRUE(dialogs_->asked.empty());
  EXPECT_FALSE(dlg_->IsCreated());
  EXPECT_EQ(dlg_->ReleaseCount(), 1);
}

TEST_F(MainWindowControls, BrowseTakesTheChosenFolderAndACancelKeepsItBothRedrawTheStrip) {
  OpenOn(kvdl::PAGE_SETUP);
  const std::wstring offered = dlg_->m_strSaveFolder;
  // A writable reference to the live picture, not a copy, because the test damages its pixels
  // below and later looks for the repaired ones.
  kvdl::platform::Image& composition = *dlg_->m_pCompositionBitmap;
  const Rect path = dlg_->m_rcPathText;
  const kvdl::platform::Image shownBefore = kvdl::platform::CropImage(composition, path.left, path.top, path.Width(), path.Height());

  // Spoil the strip so a redraw shows.
  for (int x = path.left; x < path.right; ++x) composition.SetPixel(x, path.top + path.Height() / 2, 0);
  // No folder choice is set yet, so the folder dialog acts as cancelled. The spoiled row of pixels
  // can only vanish if the strip is drawn again even then.
  Press(Centre(dlg_->m_rcBrowse));
  EXPECT_EQ(dialogs_->folderStarts, std::vector<std::wstring>{offered});
  EXPECT_EQ(dlg_->m_strSaveFolder, offered);
  EXPECT_EQ(kvdl::platform::CropImage(composition, path.left, path.top, path.Width(), path.Height()), shownBefore)
      << "cancel redraws the old folder";

  dialogs_->folderChoice = kvdl::FromUtf8(Files("elsewhere"));
  Press(Centre(dlg_->m_rcBrowse));
  EXPECT_EQ(dlg_->m_strSaveFolder, kvdl::FromUtf8(Files("elsewhere")));
  EXPECT_NE(kvdl::platform::CropImage(composition, path.left, path.top, path.Width(), path.Height()), shownBefore);
}

TEST_F(MainWindowControls, PauseAndResumeToggleTheTaskTheFaceAndTheReports) {
  Script("step 3 10 100 1000 50\n");
  Open(Files("games"), RecordingServices());
  // The order matters: the engine has to run before the task is made, and the tick after that
  // brings the window to the downloading page. Without a task, a pause would make no engine call
  // to check.
  ASSERT_TRUE(dlg_->StartEngine());
  ASSERT_TRUE(dlg_->CreateTask());
  Tick();
  ASSERT_EQ(dlg_->m_nPage, kvdl::PAGE_DOWNLOADING);
  const Rect button = dlg_->m_rcPauseResume;
  auto face = [&] {
    return kvdl::platform::CropImage(*dlg_->m_pCompositionBitmap, button.left, button.top, button.Width(),
                                     button.Height());
  };
  // Cuts the stored image to the button's size so it can be compared with the face. The hot images
  // are expected because the pointer still rests on the button after a press.
  auto hot = [&](const kvdl::platform::Image& image) {
    return kvdl::platform::CropImage(image, 0, 0, button.Width(), button.Height());
  };

  const struct {
    const char* status;
    int buttonState;
    const kvdl::platform::Image* face;
    // Cumulative, since the engine's log is not cleared between presses: the third row lists
    // pause, resume and pause, not just the last call.
    std::vector<std::string> engineCalls;  // pause and resume calls so far
  } presses[] = {
      {"2", kvdl::RESUME_NORMAL, &dlg_->m_bmResumeHot, {"DLBT_Downloader_Pause 1"}},
      {"3", kvdl::PAUSE_NORMAL, &dlg_->m_bmPauseHot, {"DLBT_Downloader_Pause 1", "DLBT_Downloader_Resume 1"}},
      {"2", kvdl::RESUME_NORMAL, &dlg_->m_bmResumeHot,
       {"DLBT_Downloader_Pause 1", "DLBT_Downloader_Resume 1", "DLBT_Downloader_Pause 1"}},
  };
  for (const auto& p : presses) {
    backend_->calls.clear();
    Press(Centre(button));
    EXPECT_EQ(dlg_->m_nPauseButton, p.buttonState) << p.status;
    EXPECT_EQ(face(), hot(*p.face)) << p.status;
    EXPECT_FALSE(Has(backend_->calls, "drag")) << "the button does not move the window";
    std::vector<std::string> engineCalls;
    // Keeps only lines that begin with the pause or resume call; rfind with position 0 tests for a
    // prefix. Other downloader calls in the log may come and go without breaking the comparison.
    for (const std::string& line : LinesStartingWith(Log(), "DLBT_Downloader_")) {
      if (line.rfind("DLBT_Downloader_Pause", 0) == 0 || line.rfind("DLBT_Downloader_Resume", 0) == 0)
        engineCalls.push_back(line);
    }
    EXPECT_EQ(engineCalls, p.engineCalls);
    EXPECT_NE(EventReports().back().find(std::string("&status=") + p.status + "&"), std::string::npos)
        << EventReports().back();
  }
  // Three presses in turn pause, resume and pause, which makes two reports with 2 and one with 3.
  EXPECT_EQ(ReportsWith("2"), 2u);
  EXPECT_EQ(ReportsWith("3"), 1u);
  Tick();
  EXPECT_EQ(dlg_->Status(), L"Paused...");
}

TEST_F(MainWindowControls, FloatingWindowMenuBeforeTheTaskPausesWithoutTheEngineAndCloses) {
  OpenOn(kvdl::PAGE_STARTING);
  Press(Centre(dlg_->m_rcMinimize));
  ASSERT_NE(Float(), nullptr);
  EXPECT_EQ(FloatBackend()->kind, kvdl::platform::TopLevelKind::kFloating);
  EXPECT_EQ(FloatBackend()->frame, (Rect{1344, 162, 1344 + 135, 162 + 35}));
  // Must be set before the right-click, as the menu is shown and answered within that event.
  dialogs_->menuChoice = kvdl::CFloatWnd::ID_PAUSE;
  Float()->DispatchEvent(kvdl::platform::WM_RBUTTONUP, 0, 0);
  EXPECT_EQ(dialogs_->menuTexts, (std::vector<std::wstring>{L"Pause", L"Show", L"Hide ", L"Close"}));
  EXPECT_EQ(ReportsWith("2"), 1u);
  EXPECT_EQ(dlg_->m_nPauseButton, kvdl::RESUME_NORMAL);
  EXPECT_EQ(Log().find("DLBT_Downloader_"), std::string::npos) << "no task, no engine call";

  dialogs_->menuChoice = kvdl::CFloatWnd::ID_CLOSE;
  Float()->DispatchEvent(kvdl::platform::WM_RBUTTONUP, 0, 0);
  // With no task there is nothing to resume later, so Close ends the window at once. The next test
  // shows the same command asking first when a task exists.
  EXPECT_TRUE(dialogs_->asked.empty());
  EXPECT_FALSE(dlg_->IsCreated());
  EXPECT_EQ(ReportsWith("1"), 1u);
}

TEST_F(MainWindowControls, FloatingWindowCloseWithATaskAndCancelChangesNothing) {
  Script("step 3 10 100 1000 50\n");
  Open(Files("games"), RecordingServices());
  ASSERT_TRUE(dlg_->StartEngine());
  ASSERT_TRUE(dlg_->CreateTask());
  Tick();
  dlg_->Show(true);
  Press(Centre(dlg_->m_rcMinimize));
  ASSERT_NE(Float(), nullptr);
  Tick();  // the tick feeds the floating window
  EXPECT_EQ(kvdl::platform::CropImage(Float()->BackImage(), 0, 0, 32, 35),
            kvdl::platform::CropImage(kvdl::platform::LoadBitmapResource(kvdl::IDB_FLOAT_FILL), 0, 0, 32, 35));
  // Taken after minimising and the tick, so the checks below judge only what the declined Close
  // did.
  const size_t reports = EventReports().size();
  const std::string log = Log();

  dialogs_->menuChoice = kvdl::CFloatWnd::ID_CLOSE;
  Float()->DispatchEvent(kvdl::platform::WM_RBUTTONUP, 0, 0);
  ASSERT_EQ(dialogs_->asked.size(), 1u);
  EXPECT_EQ(dialogs_->asked[0], std::vector<std::wstring>{kvdl::kResumeLaterText});
  EXPECT_TRUE(dlg_->IsCreated());
  EXPECT_NE(dlg_->Task().Handle(), 0u);
  EXPECT_TRUE(Float()->IsVisible());
  EXPECT_EQ(EventReports().size(), reports);
  // The search starts at the old length of the log, so only text added since the menu command can
  // match.
  EXPECT_EQ(Log().find("DLBT_Downloader_Release", log.size()), std::string::npos);
}

TEST_F(MainWindowControls, TheIconComesOnceWithOneBalloonAndLeadsBack) {
  SetPageValue("applicationName", "name", std::string(140, 'N'));
  OpenOn(kvdl::PAGE_SETUP);
  Press(Centre(dlg_->m_rcMinimize));
  EXPECT_FALSE(dlg_->IsVisible());
  ASSERT_NE(Float(), nullptr);
  EXPECT_TRUE(Float()->IsVisible());
  EXPECT_EQ(tray_.adds, 1);
  ASSERT_EQ(notifications_.size(), 1u);
  EXPECT_EQ(notifications_[0].title, L"Downloader is still running");
  // The whole name must arrive: all 140 characters, not a shortened one.
  EXPECT_EQ(notifications_[0].body, std::wstring(140, L'N'));
  EXPECT_EQ(notifications_[0].timeoutMs, 5000);
  EXPECT_FALSE(notifications_[0].icon.Empty());

  // A double-click on the icon: back, the icon stays.
  tray_.callbacks.onDoubleClick();
  EXPECT_TRUE(dlg_->IsVisible());
  EXPECT_FALSE(Float()->IsVisible());
  EXPECT_EQ(tray_.removes, 0);

  // Minimised again: the icon is asked for, refused, and no balloon comes.
  Press(Centre(dlg_->m_rcMinimize));
  EXPECT_EQ(tray_.refusals, 1);
  // The balloon depends on the icon being accepted, so a refused second Add must not bring
  // another.
  EXPECT_EQ(notifications_.size(), 1u);
  EXPECT_TRUE(Float()->IsVisible());

  // "Show" from the icon's menu, then "Close": the window ends with report 7.
  dialogs_->menuChoice = kvdl::platform::kTrayShowCommand;
  tray_.callbacks.onRightClick();
  EXPECT_EQ(dialogs_->menuTexts, (std::vector<std::wstring>{L"Close", L"Show"}));
  EXPECT_TRUE(dlg_->IsVisible());
  EXPECT_FALSE(Float()->IsVisible());
  EXPECT_EQ(dlg_->Send(kvdl::WM_TRAY_NOTIFY, 127, kvdl::platform::WM_LBUTTONDBLCLK), 1) << "not our icon";
  dialogs_->menuChoice = kvdl::platform::kTrayCloseCommand;
  tray_.callbacks.onRightClick();
  EXPECT_FALSE(dlg_->IsCreated());
  // Closing from the icon is reported as 7, while the close button and the floating window's menu
  // report 1. No answer is queued here, so this path does not wait for an OK either.
  EXPECT_EQ(ReportsWith("7"), 1u);
  EXPECT_EQ(tray_.removes, 1);
}

TEST_F(MainWindowControls, WithoutANotificationAreaTheFloatingWindowIsTheWayBack) {
  kvdl::Services services = RecordingServices();
  // An empty pointer stands for a desktop without a notification area. The window must cope with
  // having no icon object at all, and shows no balloon then.
  services.makeTrayIcon = [] { return std::unique_ptr<kvdl::platform::TrayIcon>(); };
  Open(Files("games"), std::move(services));
  dlg_->Show(true);
  Press(Centre(dlg_->m_rcMinimize));
  EXPECT_TRUE(notifications_.empty());
  ASSERT_NE(Float(), nullptr);
  EXPECT_TRUE(Float()->IsVisible());
  Float()->DispatchEvent(kvdl::platform::WM_LBUTTONDBLCLK, kvdl::platform::MK_LBUTTON, 0);
  EXPECT_TRUE(dlg_->IsVisible());
  EXPECT_FALSE(Float()->IsVisible());
}

TEST_F(MainWindowControls, RightClickOnTheBackgroundOnlyOpensTheWindowMenu) {
  OpenOn(kvdl::PAGE_SETUP);
  for (const Rect* control : {&dlg_->m_rcNext, &dlg_->m_rcHelp, &dlg_->m_rcPathText, &dlg_->m_rcClientName}) {
    backend_->pointer = Centre(*control);
    dlg_->DispatchEvent(kvdl::platform::WM_RBUTTONUP, 0, 0);
  }
  EXPECT_TRUE(dialogs_->menuTexts.empty());
  // Chosen only after the loop, so the controls above are tried first and the menu list is known
  // to be empty before the one right-click that should fill it.
  dialogs_->menuChoice = kvdl::IDM_ABOUTBOX;
  backend_->pointer = {10, dlg_->m_rcClient.bottom - 4};
  dlg_->DispatchEvent(kvdl::platform::WM_RBUTTONUP, 0, 0);
  EXPECT_EQ(dialogs_->menuTexts, std::vector<std::wstring>{kvdl::kAboutMenuText});
  EXPECT_EQ(dialogs_->aboutBoxes, 1);
}

TEST_F(MainWindowControls, ALinkReachesTheBrowserAsOneArgumentAndRunsNothing) {
  OpenOn(kvdl::PAGE_SETUP);
  const fs::path marker = sandbox_.Files() / "X";
  // Holds characters a shell would act on: quotes, a semicolon, both forms of command
  // substitution, an ampersand and a blank. If a shell read the link as code, it could create the
  // marker file; if the link were split at the blank, "b]" would not end the first line.
  const std::string url = "http://127.0.0.1:1/it's;x=\"1\";$(touch " + marker.string() + ")`touch " +
                          marker.string() + "`&y=a b";
  dlg_->m_pConfig->helpUrl.url = kvdl::FromUtf8(url);
  Press(Centre(dlg_->m_rcHelp));
  ASSERT_TRUE(kvdl::platform::PumpMessagesUntil([&] { return !OpenedLines().empty(); }, 10000));
  EXPECT_EQ(OpenedLines(), std::vector<std::string>{"[" + url + "]"});
  // Checked only after the browser's line has arrived, since a substitution in its command line
  // would have run before the browser started.
  EXPECT_FALSE(fs::exists(marker));
}

// Keys without a focused control: Enter and Escape on the first page, Escape
// and Space on the download page; nothing elsewhere.
TEST_F(MainWindowControls, KeysPressTheirPagesControls) {
  using kvdl::platform::VK_ESCAPE;
  using kvdl::platform::VK_RETURN;
  using kvdl::platform::VK_SPACE;
  const struct {
    unsigned key;
    const char* setup;
    const char* starting;
    const char* downloading;
    const char* done;
  } cases[] = {
      {VK_RETURN, "next", "", "", ""},
      {VK_ESCAPE, "quit?", "", "stop?", ""},
      {VK_SPACE, "", "", "pause", ""},
  };
  // The key goes into the message as a number, which together with the page identifies the failing
  // row.
  for (const auto& c : cases) ExpectOnEachPage(c, "key " + std::to_string(c.key), [&] { Key(c.key); });
  // A confirmed quit question from Escape closes the window.
  OpenOn(kvdl::PAGE_SETUP);
  dialogs_->answers = {kvdl::IDOK};
  Key(VK_ESCAPE);
  EXPECT_FALSE(dlg_->IsCreated());
}

TEST_F(MainWindowControls, TabMovesAVisibleRingOverButtonsAndLinksAndEnterOrSpacePressesIt) {
  using kvdl::Control;
  OpenOn(kvdl::PAGE_SETUP);
  // Both are references to live images, so each later comparison sees the present pixels. The
  // surface is what the screen shows, the composition is the page without the focus ring.
  const kvdl::platform::Image& surface = dlg_->Surface();
  const kvdl::platform::Image& composition = *dlg_->m_pCompositionBitmap;
  ASSERT_EQ(surface, composition) << "no ring before the first Tab";
  EXPECT_EQ(dlg_->FocusedControl(), Control::kNone);

  // Reading order of the sample page, round and round; Shift+Tab goes back.
  std::vector<Control> order;
  // The page has seven stops, so the eighth Tab must wrap round to Help. One step back from there
  // then has to land on Terms.
  for (int i = 0; i < 8; ++i) {
    Key(kvdl::platform::VK_TAB);
    order.push_back(dlg_->FocusedControl());
  }
  EXPECT_EQ(order, (std::vector<Control>{Control::kHelp, Control::kMinimize, Control::kClose, Control::kBrowse,
                                         Control::kCancel, Control::kNext, Control::kTerms, Control::kHelp}));
  Key(kvdl::platform::VK_TAB, kvdl::platform::kKeyShift);
  EXPECT_EQ(dlg_->FocusedControl(), Control::kTerms);

  // The ring: white on the edge, black inside it, on the screen only.
  while (dlg_->FocusedControl() != Control::kBrowse) Key(kvdl::platform::VK_TAB);
  const Rect browse = dlg_->m_rcBrowse;
  EXPECT_EQ(surface.Pixel(browse.left, browse.top), kvdl::platform::Rgb(255, 255, 255));
  EXPECT_EQ(surface.Pixel(browse.right - 1, browse.bottom - 1), kvdl::platform::Rgb(255, 255, 255));
  EXPECT_EQ(surface.Pixel(browse.left + 1, browse.top + 1), kvdl::platform::Rgb(0, 0, 0));
  // Starts two pixels in and is four smaller each way, which leaves out the one-pixel white and
  // one-pixel black lines on every side. All that remains must equal the page underneath.
  EXPECT_EQ(kvdl::platform::CropImage(surface, browse.left + 2, browse.top + 2, browse.Width() - 4, browse.Height() - 4),
            kvdl::platform::CropImage(composition, browse.left + 2, browse.top + 2, browse.Width() - 4,
                                      browse.Height() - 4));
  EXPECT_EQ(kvdl::platform::CropImage(composition, browse.left, browse.top, browse.Width(), browse.Height()),
            kvdl::platform::CropImage(dlg_->m_bmBrowse, 0, 0, browse.Width(), browse.Height()))
      << "the composition keeps the button's own image";
  // Space presses the focused button; a hover redraw keeps the ring.
  Key(kvdl::platform::VK_SPACE);
  EXPECT_EQ(dialogs_->folderStarts.size(), 1u);
  backend_->MovePointer(browse.left + 3, browse.top + 3);
  EXPECT_EQ(surface.Pixel(browse.left, browse.top), kvdl::platform::Rgb(255, 255, 255));

  // Enter on the focused Next starts the download; the new page has no focus and no ring.
  Key(kvdl::platform::VK_TAB);
  // The second Tab of two: from Browse to Cancel, then to Next.
  Key(kvdl::platform::VK_TAB);
  ASSERT_EQ(dlg_->FocusedControl(), Control::kNext);
  Key(kvdl::platform::VK_RETURN);
  EXPECT_EQ(dlg_->m_nPage, kvdl::PAGE_STARTING);
  EXPECT_EQ(dlg_->FocusedControl(), Control::kNone);
  EXPECT_EQ(surface, composition);
  // On the starting page Tab skips Pause and Stop, which do nothing yet.
  order.clear();
  for (int i = 0; i < 4; ++i) {
    Key(kvdl::platform::VK_TAB);
    order.push_back(dlg_->FocusedControl());
  }
  EXPECT_EQ(order, (std::vector<Control>{Control::kHelp, Control::kMinimize, Control::kClose, Control::kTerms}));
}

// What a screen reader gets: (role, name) in reading order, and the value of bars.
std::vector<std::string> Described(const std::vector<kvdl::platform::AccessibleItem>& items) {
  // Indexed by the numeric value of the role, so the order must match the enumeration, and a role
  // added there needs an entry here.
  static const char* const roles[] = {"button", "link", "label", "text", "bar"};
  std::vector<std::string> out;
  for (const auto& item : items) {
    std::string line = std::string(roles[static_cast<int>(item.role)]) + " " + kvdl::ToUtf8(item.name);
    if (!item.enabled) line += " (disabled)";
    // Cuts the value to a whole number, so 10.7 would read as 10.
    if (item.role == kvdl::platform::AccessibleRole::kProgressBar) line += " " + std::to_string(int(item.value));
    out.push_back(line);
  }
  return out;
}

TEST_F(MainWindowControls, AScreenReaderSeesEachPagesControlsAndPressesThem) {
  Script("step 3 10 100 1000 50\n");
  Open(Files("games"), RecordingServices());
  dlg_->Show(true);
  const std::string name = kvdl::ToUtf8(dlg_->m_pConfig->applicationName.name);
  const std::string folder = kvdl::ToUtf8(dlg_->m_strSaveFolder);
  EXPECT_EQ(Described(backend_->accessibleItems),
            (std::vector<std::string>{"label " + name, "link Help", "button Minimize", "button Close", "button Browse",
                                      "text " + folder, "button Cancel", "button Next",
                                      "label By Installing I agree to the ", "link Terms & Services"}));

  // A disabled or absent control's action does nothing; Next's starts the download.
  auto press = [&](kvdl::Control control) {
    // Sends the control's number as the desktop's accessibility side would, with no pointer or
    // focus involved. The window itself must therefore refuse controls that are absent or
    // disabled.
    dlg_->Send(kvdl::platform::WM_ACCESSIBLE_ACTION, static_cast<unsigned>(control), 0);
  };
  // Stop does not exist on the first page, though it shares its place with Cancel. A question here
  // would mean the action had been taken for a press on that spot.
  press(kvdl::Control::kStop);
  EXPECT_TRUE(dialogs_->asked.empty());
  press(kvdl::Control::kNext);
  EXPECT_EQ(dlg_->m_nPage, kvdl::PAGE_STARTING);
  EXPECT_EQ(Described(backend_->accessibleItems),
            (std::vector<std::string>{"label " + name, "link Help", "button Minimize", "button Close",
                                      "label Initializing..", "bar Progress 0", "button Stop (disabled)", "button Pause (disabled)",
                                      "label By Installing I agree to the ", "link Terms & Services"}));
  press(kvdl::Control::kStop);
  EXPECT_TRUE(dialogs_->asked.empty());

  // Downloading: the bar's value and the status lines follow the tick; the
  // Pause button's name follows its face.
  ASSERT_TRUE(dlg_->StartEngine());
  ASSERT_TRUE(dlg_->CreateTask());
  Tick();
  ASSERT_EQ(dlg_->m_nPage, kvdl::PAGE_DOWNLOADING);
  const auto described = Described(backend_->accessibleItems);
  EXPECT_TRUE(Has(described, "bar Progress 10")) << testing::PrintToString(described);
  EXPECT_TRUE(Has(described, "label " + kvdl::ToUtf8(dlg_->m_pConfig->clientname.clientname)));
  EXPECT_TRUE(Has(described, "label " + kvdl::ToUtf8(dlg_->Status()))) << kvdl::ToUtf8(dlg_->Status());
  EXPECT_TRUE(Has(described, "button Stop"));
  press(kvdl::Control::kPauseResume);
  EXPECT_EQ(dlg_->m_nPauseButton, kvdl::RESUME_NORMAL);
  EXPECT_TRUE(Has(Described(backend_->accessibleItems), "button Resume"));
}

TEST_F(MainWindowControls, TheDesktopsOwnMenuPostsItsCommands) {
  OpenOn(kvdl::PAGE_SETUP);
  Press(Centre(dlg_->m_rcMinimize));
  // Checked first because calling an empty callback would throw instead of failing the test
  // cleanly.
  ASSERT_TRUE(tray_.callbacks.onMenuCommand);
  // Posted: nothing happens inside the desktop's request.
  tray_.callbacks.onMenuCommand(kvdl::platform::kTrayShowCommand);
  // Still hidden right after the call, as the command waits in the message queue. Only the pumping
  // below lets the window handle it.
  EXPECT_FALSE(dlg_->IsVisible());
  ASSERT_TRUE(kvdl::platform::PumpMessagesUntil([&] { return dlg_->IsVisible(); }, 10000));
  EXPECT_FALSE(Float()->IsVisible());
  tray_.callbacks.onMenuCommand(kvdl::platform::kTrayCloseCommand);
  ASSERT_TRUE(kvdl::platform::PumpMessagesUntil([&] { return !dlg_->IsCreated(); }, 10000));
  EXPECT_EQ(ReportsWith("7"), 1u);
}

}  // namespace
