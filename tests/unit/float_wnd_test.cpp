#include "ui/float_wnd.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/messages.h"
#include "platform/recording_window_backend.h"
#include "platform/resources.h"
#include "ui/skin_constants.h"

namespace kvdl {
namespace {

using kvdl::platform::MenuItem;

// The main window's side, recording what the floating window asked of it.
struct RecordingOwner : FloatOwner {
  int page = PAGE_DOWNLOADING;
  bool ended = false;
  bool task = true;
  bool paused = false;
  // Mutable because the query it counts is const. The count lets the menu test prove that the
  // owner is not asked about a pause when there is no task.
  mutable int pausedQueries = 0;
  kvdl::platform::Font font{"Arial", 14, false, false};
  std::vector<std::string> calls;

  bool Ended() const override { return ended; }
  int FloatPage() const override { return page; }
  bool HasTask() const override { return task; }
  bool IsTaskPaused() const override {
    ++pausedQueries;
    return paused;
  }
  const kvdl::platform::Font& FloatFont() const override { return font; }
  void PauseFromFloat() override { calls.push_back("pause"); }
  void ResumeFromFloat() override { calls.push_back("resume"); }
  void ShowFromFloat() override { calls.push_back("show"); }
  void CloseMainWindow() override { calls.push_back("close-main"); }
  void StopPromptFromFloat() override { calls.push_back("stop-prompt"); }
};

// Answers the menu with a set command and keeps the items it was shown.
struct MenuDialogs : kvdl::platform::Dialogs {
  // Set before the right click is sent, as the menu returns it at once. Tests that only look at
  // the items leave it at 0.
  unsigned answer = 0;
  std::vector<MenuItem> shown;
  void MessageBox(kvdl::platform::Window*, const std::wstring&, const std::wstring&) override {}
  void AboutBox(kvdl::platform::Window*, const std::wstring&) override {}
  unsigned TrackPopupMenu(kvdl::platform::Window*, const std::vector<MenuItem>& items) override {
    shown = items;
    return answer;
  }
};

// The owner and the dialogs are declared before the window, so they are built before it and
// outlive it.
struct FloatHarness {
  RecordingOwner owner;
  MenuDialogs dialogs;
  // Not owned: the window takes the backend over, and this pointer only looks into it.
  kvdl::platform::RecordingWindowBackend* backend = nullptr;
  std::unique_ptr<CFloatWnd> wnd;

  explicit FloatHarness(kvdl::platform::Point screen = {1920, 1080}) {
    auto recording = std::make_unique<kvdl::platform::RecordingWindowBackend>();
    // The screen size has to be in place before OnInitDialog, which works out the window's
    // position from it.
    recording->screenSize = screen;
    // Taken before the move below, which leaves the unique_ptr empty.
    backend = recording.get();
    wnd = std::make_unique<CFloatWnd>(owner, dialogs, std::move(recording));
    // A non-fatal check, because the ASSERT macros return from the function and cannot be used in
    // a constructor.
    EXPECT_TRUE(wnd->OnInitDialog());
  }
};

std::vector<std::wstring> Texts(const std::vector<MenuItem>& items) {
  std::vector<std::wstring> texts;
  for (const MenuItem& item : items) texts.push_back(item.text);
  return texts;
}

TEST(FloatWnd, PlacedAtSevenTenthsAndFifteenHundredthsOfTheScreenHiddenAndLayered) {
  FloatHarness h;
  // 0.7 * 1920 is 1344 and 0.15 * 1080 is 162; the size is that of the face, 135 by 35.
  EXPECT_EQ(h.backend->frame, (kvdl::platform::Rect{1344, 162, 1344 + 135, 162 + 35}));
  EXPECT_FALSE(h.backend->visible);
  EXPECT_FALSE(h.backend->title.empty());
  EXPECT_NEAR(h.backend->opacity, 210.0 / 255.0, 1e-6);
  EXPECT_FALSE(h.backend->shape.Empty());
  // Truncated, not rounded.
  EXPECT_EQ(CFloatWnd::Placement({1366, 768}), (kvdl::platform::Point{956, 115}));
  // This width settles the matter: 0.7 * 1024 is 716.8, which rounding would make 717. The 956.2
  // and 115.2 of the other screen come out the same either way.
  EXPECT_EQ(CFloatWnd::Placement({1024, 768}), (kvdl::platform::Point{716, 115}));
}

// The widths follow 32 plus 1.03 for each percent, cut to whole pixels: 50 gives 83.5 and so 83,
// and 99 gives 133.97 and so 133. Progress outside 0 to 100 is held to the nearer end.
TEST(FloatWnd, FillWidthStartsAt32AndReachesTheFullFaceAtExactly100) {
  const struct {
    float progress;
    int width;
  } cases[] = {{0.0f, 32}, {1.0f, 33}, {50.0f, 83}, {99.0f, 133}, {100.0f, 135}, {-5.0f, 32}, {250.0f, 135}};
  for (const auto& c : cases) EXPECT_EQ(CFloatWnd::FillWidth(c.progress), c.width) << c.progress;
}

TEST(FloatWnd, ProgressDrawsTheFillUpToItsWidthAndTheSpeedText) {
  FloatHarness h;
  const kvdl::platform::Image fill = kvdl::platform::LoadBitmapResource(IDB_FLOAT_FILL);
  const kvdl::platform::Image back = kvdl::platform::LoadBitmapResource(IDB_FLOAT_BACK);
  ASSERT_EQ(fill.Width(), 135);
  // Half progress gives a fill 83 wide, so columns 0 to 82 come from the fill and column 83 is the
  // first of the bare face. The checks on both sides of that edge catch a width that is off by
  // one.
  h.wnd->ShowFloatProgress(0, 50.0f);
  const kvdl::platform::Image& shown = h.wnd->BackImage();
  // Left of the text box only the fill shows; past the fill's width the face.
  EXPECT_EQ(kvdl::platform::CropImage(shown, 0, 0, 32, 35), kvdl::platform::CropImage(fill, 0, 0, 32, 35));
  EXPECT_EQ(kvdl::platform::CropImage(shown, 83, 0, 1, 2), kvdl::platform::CropImage(back, 83, 0, 1, 2));
  EXPECT_EQ(kvdl::platform::CropImage(shown, 82, 0, 1, 2), kvdl::platform::CropImage(fill, 82, 0, 1, 2));
  EXPECT_GT(h.backend->invalidations, 0);
}

TEST(FloatWnd, MenuFollowsThePageAndTheTaskState) {
  // The last row sets paused without a task and still expects "Pause" with no query, so the task
  // is looked at first. The setup page has its own order and no pause item. "Hide " ends in a
  // space, which the exact comparison includes.
  const struct {
    const char* name;
    int page;
    bool task;
    bool paused;
    std::vector<std::wstring> items;
    int engineQueries;
  } cases[] = {
      {"setup", PAGE_SETUP, false, false, {L"Show", L"Close", L"Hide "}, 0},
      {"downloading", PAGE_DOWNLOADING, true, false, {L"Pause", L"Show", L"Hide ", L"Close"}, 1},
      {"paused", PAGE_DOWNLOADING, true, true, {L"Resume", L"Show", L"Hide ", L"Close"}, 1},
      {"before the task", PAGE_STARTING, false, true, {L"Pause", L"Show", L"Hide ", L"Close"}, 0},
  };
  for (const auto& c : cases) {
    // A new harness for each row, so the query count starts from 0.
    FloatHarness h;
    h.owner.page = c.page;
    h.owner.task = c.task;
    h.owner.paused = c.paused;
    h.wnd->DispatchEvent(kvdl::platform::WM_RBUTTONUP, 0, kvdl::platform::MakePointLParam(10, 10));
    EXPECT_EQ(Texts(h.dialogs.shown), c.items) << c.name;
    EXPECT_EQ(h.owner.pausedQueries, c.engineQueries) << c.name;
  }
}

TEST(FloatWnd, CommandsReachTheOwnerAndHideTheWindow) {
  FloatHarness h;
  h.wnd->Show(true);
  h.dialogs.answer = CFloatWnd::ID_PAUSE;
  h.wnd->DispatchEvent(kvdl::platform::WM_RBUTTONUP, 0, 0);
  EXPECT_EQ(h.owner.calls, (std::vector<std::string>{"pause"}));
  EXPECT_TRUE(h.wnd->IsVisible());

  h.dialogs.answer = CFloatWnd::ID_HIDE;
  h.wnd->DispatchEvent(kvdl::platform::WM_RBUTTONUP, 0, 0);
  EXPECT_FALSE(h.wnd->IsVisible());

  // Shown again first; the window is hidden by now, and the check after the double click would
  // otherwise prove nothing.
  h.wnd->Show(true);
  h.wnd->DispatchEvent(kvdl::platform::WM_LBUTTONDBLCLK, 0, 0);
  EXPECT_FALSE(h.wnd->IsVisible());
  EXPECT_EQ(h.owner.calls.back(), "show");

  h.wnd->DispatchEvent(kvdl::platform::WM_LBUTTONDOWN, kvdl::platform::MK_LBUTTON, 0);
  EXPECT_EQ(h.backend->calls.back(), "drag");
}

TEST(FloatWnd, CloseWithATaskOnlyPromptsWithoutOneClosesBothWindows) {
  FloatHarness withTask;
  withTask.dialogs.answer = CFloatWnd::ID_CLOSE;
  withTask.wnd->DispatchEvent(kvdl::platform::WM_RBUTTONUP, 0, 0);
  // With a task running, the window only passes the request on and stays alive. Without one it
  // closes the main window and destroys itself.
  EXPECT_EQ(withTask.owner.calls, (std::vector<std::string>{"stop-prompt"}));
  EXPECT_TRUE(withTask.wnd->IsCreated());

  FloatHarness noTask;
  noTask.owner.task = false;
  noTask.dialogs.answer = CFloatWnd::ID_CLOSE;
  noTask.wnd->DispatchEvent(kvdl::platform::WM_RBUTTONUP, 0, 0);
  EXPECT_EQ(noTask.owner.calls, (std::vector<std::string>{"close-main"}));
  EXPECT_FALSE(noTask.wnd->IsCreated());
  // Destroying the window also drops its image, unlike the plain hide tested below, after which
  // the image is still 135 wide.
  EXPECT_EQ(noTask.wnd->BackImage().Width(), 0);
}

// A window manager's close (Alt+F4) only hides the window: it keeps its
// face, and the next minimise shows it again.
TEST(FloatWnd, AWindowManagerCloseHidesItForTheNextMinimise) {
  FloatHarness h;
  h.wnd->Show(true);
  h.wnd->DispatchEvent(kvdl::platform::WM_CLOSE, 0, 0);
  EXPECT_TRUE(h.wnd->IsCreated());
  EXPECT_FALSE(h.backend->visible);
  h.wnd->Show(true);
  EXPECT_TRUE(h.backend->visible);
  h.wnd->ShowFloatText(L"Paused...");
  EXPECT_EQ(h.wnd->BackImage().Width(), 135);
}

}  // namespace
}  // namespace kvdl
