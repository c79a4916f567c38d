// Composition, painting and hover feedback of the skinned window.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/files.h"
#include "platform/program_path.h"
#include "skin_fixture.h"

using kvdl::SkinnedWindow;
using kvdl::testing::ShowsImageAt;
using kvdl::testing::SkinHarness;
using kvdl::platform::Image;
using kvdl::platform::Rect;
using kvdl::platform::Rgb;

namespace {

constexpr kvdl::platform::Point kNowhere{20, 120};  // inside the window, outside every box

// The sum is halved as an integer, so an odd size rounds to a pixel within the box.
kvdl::platform::Point Middle(const Rect& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

// Compares an area of the surface with an equally large piece of source that starts at (sx, sy).
bool AreaEquals(const Image& surface, const Rect& area, const Image& source, int sx, int sy) {
  return kvdl::platform::CropImage(surface, area.left, area.top, area.Width(), area.Height()) ==
         kvdl::platform::CropImage(source, sx, sy, area.Width(), area.Height());
}

class SkinComposition : public ::testing::Test {
 protected:
  void SetUp() override { h.Start(); }
  SkinnedWindow& W() { return *h.window; }
  // A reference to the live surface: it shows later drawing too, so a test that needs the earlier
  // state has to copy it.
  const Image& Screen() { return W().Surface(); }
  // Goes through the backend, so the window gets the move as an event and updates its hover state
  // itself.
  void MoveTo(kvdl::platform::Point p) { h.backend->MovePointer(p.x, p.y); }
  // Number of presentations the action causes.
  template <typename Fn>
  int Presents(Fn&& action) {
    const int before = W().PresentCount();
    action();
    return W().PresentCount() - before;
  }
  // Two separate steps: drawing changes what is seen, SetPage changes which buttons react to the
  // pointer.
  void ToDownloadPage() {
    W().DrawDownloadPage();
    W().SetPage(kvdl::PAGE_DOWNLOADING);
  }
  SkinHarness h;
};

}  // namespace

TEST_F(SkinComposition, FirstPageShowsEveryElementAndTheFolder) {
  EXPECT_EQ(W().m_nPage, kvdl::PAGE_SETUP);
  EXPECT_EQ(W().m_strSaveFolder, L"/games/sky/");
  const SkinnedWindow& w = W();
  EXPECT_TRUE(ShowsImageAt(Screen(), w.m_bmMinimize, w.m_rcMinimize));
  EXPECT_TRUE(ShowsImageAt(Screen(), w.m_bmClose, w.m_rcClose));
  EXPECT_TRUE(ShowsImageAt(Screen(), w.m_bmBrowse, w.m_rcBrowse));
  EXPECT_TRUE(ShowsImageAt(Screen(), w.m_bmCancel, w.m_rcCancel));
  EXPECT_TRUE(ShowsImageAt(Screen(), w.m_bmNext, w.m_rcNext));
  // the strip's first ten columns lie left of the folder text
  EXPECT_TRUE(AreaEquals(Screen(), {w.m_rcStrip.left, w.m_rcStrip.top, w.m_rcPathText.left, w.m_rcStrip.bottom},
                         w.m_bmStrip, 0, 0));
  // every text box carries ink
  for (const Rect& box : {w.m_rcClientName, w.m_rcHelp, w.m_rcTerm, w.m_rcTermsLink, w.m_rcPathText}) {
    const Rect strip = w.m_rcStrip;
    const bool onStrip = box == w.m_rcPathText;
    // Ink is shown by the box differing from its empty backdrop. The background bitmap lines up
    // with the window, while the strip bitmap starts at the strip's own corner, so window
    // positions must be reduced by that corner.
    EXPECT_FALSE(AreaEquals(Screen(), box, onStrip ? w.m_bmStrip : w.m_bmBackground,
                            box.left - (onStrip ? strip.left : 0), box.top - (onStrip ? strip.top : 0)))
        << box.left << "," << box.top;
  }
  // the composition outside the drawn elements is the background
  EXPECT_TRUE(AreaEquals(Screen(), {0, 100, 50, 160}, w.m_bmBackground, 0, 100));
}

TEST(SkinSetupPage, WithoutCommandLineStartsInTheProgramsFolder) {
  SkinHarness h;
  h.Start(true, L"");
  const std::wstring folder = h.window->m_strSaveFolder;
  EXPECT_EQ(folder, kvdl::platform::ProgramFolder());
  // ASSERT, because calling back() on an empty string is undefined.
  ASSERT_FALSE(folder.empty());
  EXPECT_NE(kvdl::platform::PathSeparators().find(folder.back()), std::wstring_view::npos) << "ends with a separator";
}

TEST_F(SkinComposition, PresentationKeyLeavesTheWindowPixel) {
  Image& comp = *W().m_pCompositionBitmap;
  // First puts a known colour on the window, so that the key has something to leave alone.
  comp.SetPixel(5, 100, Rgb(1, 2, 3));
  W().PresentComposition();
  ASSERT_EQ(Screen().Pixel(5, 100), Rgb(1, 2, 3));
  comp.SetPixel(5, 100, kvdl::kPresentationKey);
  // The neighbour pixel proves that the second presentation took place; without it an idle call
  // would pass as well.
  comp.SetPixel(6, 100, Rgb(4, 5, 6));
  W().PresentComposition();
  EXPECT_EQ(Screen().Pixel(5, 100), Rgb(1, 2, 3));
  EXPECT_EQ(Screen().Pixel(6, 100), Rgb(4, 5, 6));
}

TEST_F(SkinComposition, DownloadPageReplacesTheFirstPage) {
  W().DrawDownloadPage();
  const SkinnedWindow& w = W();
  EXPECT_TRUE(ShowsImageAt(Screen(), w.m_bmProgressFrame, w.m_rcProgressFrame));
  EXPECT_TRUE(ShowsImageAt(Screen(), w.m_bmPause, w.m_rcPauseResume));
  EXPECT_TRUE(ShowsImageAt(Screen(), w.m_bmStop, w.m_rcStop));
  // where Browse and the strip were, above the bar, the background shows again
  const Rect gone{w.m_rcStrip.left, w.m_rcBrowse.top, w.m_rcBrowse.right, w.m_rcProgressFrame.top};
  EXPECT_TRUE(AreaEquals(Screen(), gone, w.m_bmBackground, gone.left, gone.top));
}

TEST_F(SkinComposition, ProgressFillWidthFollowsThePercentageAndNeverShrinks) {
  W().DrawDownloadPage();
  const Rect fill = W().m_rcProgressFill;
  ASSERT_EQ(fill.Width(), 466);
  // Counts matching columns from the left up to the first one that differs, comparing each with
  // the same column of the fill bitmap. The fill must therefore be uncovered in place, not
  // stretched.
  auto filledColumns = [&] {
    int n = 0;
    while (n < fill.Width() &&
           AreaEquals(Screen(), {fill.left + n, fill.top, fill.left + n + 1, fill.bottom}, W().m_bmProgressFill, n, 0))
      ++n;
    return n;
  };
  // The steps run on one bar, so their order matters: 20 after 100 still counts 466 columns. Half
  // of 466 is 233, and 99.9 percent is 465.5, cut to 465. Negative values and NaN count as 0, and
  // 250 as 100.
  struct Step {
    float progress;
    int columns;
  };
  // a smaller value after a larger one leaves the earlier fill; values off
  // the scale stay within the bar
  for (const Step s : {Step{0, 0}, Step{-5, 0}, Step{std::nanf(""), 0}, Step{50, 233}, Step{99.9f, 465},
                       Step{100, 466}, Step{20, 466}, Step{250, 466}}) {
    W().m_fProgress = s.progress;
    // One presentation is expected even when no column is filled.
    EXPECT_EQ(Presents([&] { W().DrawProgressFill(W().m_bmProgressFill, fill); }), 1);
    EXPECT_EQ(filledColumns(), s.columns) << s.progress;
  }
}

TEST_F(SkinComposition, ProgressFillOfZeroTouchesNothing) {
  W().DrawDownloadPage();
  // Must be a copy; a reference to the surface would be compared with itself.
  const Image before = Screen();
  W().m_fProgress = 0;
  W().DrawProgressFill(W().m_bmProgressFill, W().m_rcProgressFill);
  EXPECT_EQ(Screen(), before);
}

TEST_F(SkinComposition, TextBoxIsRestoredFromItsBackdropAtTheBackdropsPlace) {
  SkinnedWindow& w = W();
  const Rect path = w.m_rcPathText;
  // Empty text draws no ink, so the box shows just the restored backdrop. The piece must come from
  // the box's place within the strip, not from the bitmap's corner.
  w.DrawTextBox(w.m_bmStrip, w.m_fontText, kvdl::kTextColour, L"", path);
  EXPECT_TRUE(AreaEquals(Screen(), path, w.m_bmStrip, path.left - w.m_rcStrip.left, path.top - w.m_rcStrip.top));
  w.DrawTextBox(w.m_bmBackground, w.m_fontText, kvdl::kTextColour, L"", w.m_rcTerm);
  EXPECT_TRUE(AreaEquals(Screen(), w.m_rcTerm, w.m_bmBackground, w.m_rcTerm.left, w.m_rcTerm.top));
}

TEST_F(SkinComposition, EachButtonTurnsHotOnceOnEntryAndBackOnceOnExit) {
  SkinnedWindow& w = W();
  // The members refer to the window's own fields, so flag shows the state after each move, not the
  // one when the table was built.
  struct Button {
    const char* name;
    const Rect& rect;
    const Image& normal;
    const Image& hot;
    bool& flag;
  };
  const Button buttons[] = {
      {"close", w.m_rcClose, w.m_bmClose, w.m_bmCloseHot, w.m_bCloseHot},
      {"minimise", w.m_rcMinimize, w.m_bmMinimize, w.m_bmMinimizeHot, w.m_bMinimizeHot},
      {"browse", w.m_rcBrowse, w.m_bmBrowse, w.m_bmBrowseHot, w.m_bBrowseHot},
      {"cancel", w.m_rcCancel, w.m_bmCancel, w.m_bmCancelHot, w.m_bCancelHot},
      {"next", w.m_rcNext, w.m_bmNext, w.m_bmNextHot, w.m_bNextHot},
  };
  for (const Button& b : buttons) {
    // Starts outside, so that the next move is a real entry.
    MoveTo(kNowhere);
    EXPECT_EQ(Presents([&] { MoveTo(Middle(b.rect)); }), 1) << b.name;
    EXPECT_TRUE(b.flag) << b.name;
    EXPECT_TRUE(ShowsImageAt(Screen(), b.hot, b.rect)) << b.name;
    // The top left corner belongs to the box; moving there from the middle changes nothing and
    // must not draw again.
    EXPECT_EQ(Presents([&] { MoveTo({b.rect.left, b.rect.top}); }), 0) << b.name;
    // Leaving costs one presentation as well, the one that puts the normal image back.
    EXPECT_EQ(Presents([&] { MoveTo(kNowhere); }), 1) << b.name;
    EXPECT_FALSE(b.flag) << b.name;
    EXPECT_TRUE(ShowsImageAt(Screen(), b.normal, b.rect)) << b.name;
  }
}

TEST_F(SkinComposition, DownloadPageHoversStopAndNotTheFirstPagesButtons) {
  ToDownloadPage();
  SkinnedWindow& w = W();
  // The box of Browse still has its place on this page, but hover must follow the page and not the
  // position alone.
  MoveTo(Middle(w.m_rcBrowse));
  EXPECT_FALSE(w.m_bBrowseHot);
  MoveTo(Middle(w.m_rcStop));
  EXPECT_TRUE(w.m_bStopHot);
  EXPECT_FALSE(w.m_bCancelHot);
  EXPECT_TRUE(ShowsImageAt(Screen(), w.m_bmStopHot, w.m_rcStop));
  MoveTo(kNowhere);
  EXPECT_TRUE(ShowsImageAt(Screen(), w.m_bmStop, w.m_rcStop));
}

TEST_F(SkinComposition, PauseResumeButtonFollowsItsTable) {
  ToDownloadPage();
  SkinnedWindow& w = W();
  // One row per combination of pointer place and button state. An image is drawn only when the two
  // disagree, and a hot state returns to its own normal one, so pause never turns into resume by
  // hovering.
  struct Row {
    bool inside;
    int before;
    const Image* drawn;  // null: nothing drawn
    int after;
  };
  const Row rows[] = {
      {true, kvdl::PAUSE_NORMAL, &w.m_bmPauseHot, kvdl::PAUSE_HOT},
      {true, kvdl::RESUME_NORMAL, &w.m_bmResumeHot, kvdl::RESUME_HOT},
      {false, kvdl::PAUSE_HOT, &w.m_bmPause, kvdl::PAUSE_NORMAL},
      {false, kvdl::RESUME_HOT, &w.m_bmResume, kvdl::RESUME_NORMAL},
      {true, kvdl::PAUSE_HOT, nullptr, kvdl::PAUSE_HOT},
      {true, kvdl::RESUME_HOT, nullptr, kvdl::RESUME_HOT},
      {false, kvdl::PAUSE_NORMAL, nullptr, kvdl::PAUSE_NORMAL},
      {false, kvdl::RESUME_NORMAL, nullptr, kvdl::RESUME_NORMAL},
  };
  for (const Row& r : rows) {
    // Sets the pointer without sending a move event. A move would update the hover state before
    // the row's start state is in place and spoil the count.
    h.backend->pointer = r.inside ? Middle(w.m_rcPauseResume) : kNowhere;
    w.m_nPauseButton = r.before;
    const int presents = Presents([&] { w.UpdateHover(); });
    EXPECT_EQ(w.m_nPauseButton, r.after) << r.inside << " " << r.before;
    EXPECT_EQ(presents, r.drawn ? 1 : 0) << r.inside << " " << r.before;
    if (r.drawn) {
      EXPECT_TRUE(ShowsImageAt(Screen(), *r.drawn, w.m_rcPauseResume));
    }
  }
}

TEST_F(SkinComposition, LeavingTheWindowRestoresHotButtonsEveryTime) {
  SkinnedWindow& w = W();
  // The second round shows that tracking is armed again by the next move; a leave notification
  // works once per arming.
  for (int round = 0; round < 2; ++round) {
    MoveTo(Middle(w.m_rcNext));
    ASSERT_TRUE(w.m_bNextHot) << round;
    EXPECT_TRUE(w.m_bTrackingMouse);
    h.backend->LeaveWindow();
    EXPECT_FALSE(w.m_bNextHot) << round;
    // Must be cleared on leaving, or the next move would take tracking as still armed.
    EXPECT_FALSE(w.m_bTrackingMouse);
    EXPECT_TRUE(ShowsImageAt(Screen(), w.m_bmNext, w.m_rcNext)) << round;
  }
  // without a mouse move since, no leave notification is armed
  const int before = w.PresentCount();
  h.backend->LeaveWindow();
  EXPECT_EQ(w.PresentCount(), before);
}

TEST_F(SkinComposition, LinkCursorOnlyOverTheLinks) {
  SkinnedWindow& w = W();
  // With a null cursor the comparisons over the links would also match the "no cursor" result.
  ASSERT_TRUE(w.m_hLinkCursor);
  MoveTo(Middle(w.m_rcHelp));
  EXPECT_EQ(w.CurrentCursor(), w.m_hLinkCursor);
  MoveTo(kNowhere);
  // Null means the window asks for no cursor of its own here.
  EXPECT_EQ(w.CurrentCursor(), nullptr);
  MoveTo({w.m_rcTermsLink.left + 2, w.m_rcTermsLink.top + 2});
  EXPECT_EQ(w.CurrentCursor(), w.m_hLinkCursor);
  // The cursor must also reach the backend, not just be the window's answer when asked.
  EXPECT_EQ(h.backend->cursor, w.m_hLinkCursor);
}

TEST_F(SkinComposition, PaintPresentsTheCompositionWhenVisible) {
  Image& comp = *W().m_pCompositionBitmap;
  // Changes only the composition; the surface keeps its old pixel until something presents it.
  comp.SetPixel(3, 100, Rgb(7, 7, 7));
  W().DispatchEvent(kvdl::platform::WM_PAINT, 0, 0);
  EXPECT_NE(Screen().Pixel(3, 100), Rgb(7, 7, 7));  // hidden: nothing to paint
  // The same paint message now has an effect, so visibility alone makes the difference.
  W().Show(true);
  W().DispatchEvent(kvdl::platform::WM_PAINT, 0, 0);
  EXPECT_EQ(Screen().Pixel(3, 100), Rgb(7, 7, 7));
}

TEST_F(SkinComposition, PagesOnlyMoveForward) {
  ASSERT_EQ(W().m_nPage, kvdl::PAGE_SETUP);
  // Pages compare by their order. A refused step returns false and leaves the page as it was.
  EXPECT_TRUE(W().SetPage(kvdl::PAGE_STARTING));
  EXPECT_FALSE(W().SetPage(kvdl::PAGE_SETUP));
  EXPECT_EQ(W().m_nPage, kvdl::PAGE_STARTING);
  EXPECT_TRUE(W().SetPage(kvdl::PAGE_STARTING));  // staying is no step back
  EXPECT_TRUE(W().SetPage(kvdl::PAGE_DONE));
  EXPECT_FALSE(W().SetPage(kvdl::PAGE_NONE));
  EXPECT_EQ(W().m_nPage, kvdl::PAGE_DONE);
}
