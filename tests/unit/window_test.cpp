// The window class on the recording backend: message flow, modal runs,
// leave notifications and the surface.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/recording_window_backend.h"
#include "platform/window.h"

using kvdl::platform::RecordingWindowBackend;

namespace {

// Records each message before passing it to the base class, so a test can check what arrived and
// in which order. It also ends a modal run when WM_USER comes in, with the message's first
// parameter as the result.
class LoggingWindow : public kvdl::platform::Window {
 public:
  explicit LoggingWindow(RecordingWindowBackend*& backend)
      : kvdl::platform::Window(Make(backend)) {}
  std::vector<unsigned> messages;
  std::vector<kvdl::platform::Point> points;

 protected:
  kvdl::platform::LRESULT HandleMessage(unsigned msg, kvdl::platform::WPARAM w, kvdl::platform::LPARAM l) override {
    // Logging has to come before the base class call: handling WM_CLOSE there delivers WM_DESTROY
    // from inside, and the two would otherwise be listed in reverse.
    messages.push_back(msg);
    if (msg == kvdl::platform::WM_LBUTTONDOWN) points.push_back({kvdl::platform::PointXFromLParam(l), kvdl::platform::PointYFromLParam(l)});
    if (msg == kvdl::platform::WM_USER) EndModal(static_cast<int>(w));
    return kvdl::platform::Window::HandleMessage(msg, w, l);
  }

 private:
  // Static because it runs while the base class is still being constructed. It hands the caller a
  // plain pointer to the backend, which the window then owns.
  static std::unique_ptr<kvdl::platform::WindowBackend> Make(RecordingWindowBackend*& out) {
    auto b = std::make_unique<RecordingWindowBackend>();
    out = b.get();
    return b;
  }
};

}  // namespace

TEST(WindowClass, CloseDestroysAfterDeliveringDestroy) {
  RecordingWindowBackend* backend = nullptr;
  LoggingWindow w(backend);
  ASSERT_TRUE(w.Create(L"t", 10, 20, 30, 40));
  // The frame is kept as edges, not as a size: 10 + 30 = 40 and 20 + 40 = 60.
  EXPECT_EQ(backend->frame, (kvdl::platform::Rect{10, 20, 40, 60}));
  EXPECT_EQ(backend->title, "t");
  w.Show(true);
  w.DispatchEvent(kvdl::platform::WM_CLOSE, 0, 0);
  EXPECT_EQ(w.messages, (std::vector<unsigned>{kvdl::platform::WM_CLOSE, kvdl::platform::WM_DESTROY}));
  EXPECT_FALSE(w.IsCreated());
  EXPECT_FALSE(backend->created);
  // events after the end go nowhere
  w.DispatchEvent(kvdl::platform::WM_LBUTTONDOWN, 0, 0);
  EXPECT_EQ(w.messages.size(), 2u);
}

TEST(WindowClass, ModalRunEndsWithTheCodeGivenByAPostedMessage) {
  RecordingWindowBackend* backend = nullptr;
  LoggingWindow w(backend);
  w.Create(L"t", 0, 0, 10, 10);
  // Posted before the loop runs, so the message must wait in the queue. If it were dropped,
  // RunModal would not return.
  w.Post(kvdl::platform::WM_USER, 42, 0);
  EXPECT_EQ(w.RunModal(), 42);
  EXPECT_TRUE(backend->visible);
  EXPECT_FALSE(w.InModalRun());
}

TEST(WindowClass, MouseLeaveArrivesOnlyOnceAfterTracking) {
  RecordingWindowBackend* backend = nullptr;
  LoggingWindow w(backend);
  w.Create(L"t", 0, 0, 10, 10);
  // Nothing has asked for tracking yet, so this leave is not reported. TrackMouseLeave then arms a
  // single report: the next leave uses it up, and the third is silent again.
  backend->LeaveWindow();
  w.TrackMouseLeave();
  backend->LeaveWindow();
  backend->LeaveWindow();
  EXPECT_EQ(w.messages, (std::vector<unsigned>{kvdl::platform::WM_MOUSELEAVE}));
}

TEST(WindowClass, ClientPointsKeepTheirSign) {
  RecordingWindowBackend* backend = nullptr;
  LoggingWindow w(backend);
  w.Create(L"t", 0, 0, 10, 10);
  w.DispatchEvent(kvdl::platform::WM_LBUTTONDOWN, kvdl::platform::MK_LBUTTON, kvdl::platform::MakePointLParam(-3, 517));
  ASSERT_EQ(w.points.size(), 1u);
  EXPECT_EQ(w.points[0], (kvdl::platform::Point{-3, 517}));
}

TEST(WindowClass, SurfaceFollowsTheSizeAndKeepsItsPixels) {
  RecordingWindowBackend* backend = nullptr;
  LoggingWindow w(backend);
  w.Create(L"t", 0, 0, 4, 4);
  // The 2 by 2 image at (1, 1) covers pixels 1 and 2 in both directions. Its corner (2, 2) lies in
  // the last row that is left once the height shrinks to 3, so it must survive the resize.
  w.Present(kvdl::platform::Image(2, 2, kvdl::platform::Rgb(9, 9, 9)), 1, 1);
  EXPECT_EQ(backend->invalidations, 1);
  w.MoveWindow(5, 5, 8, 3);
  EXPECT_EQ(w.Surface().Width(), 8);
  EXPECT_EQ(w.Surface().Height(), 3);
  EXPECT_EQ(w.Surface().Pixel(2, 2), kvdl::platform::Rgb(9, 9, 9));
  EXPECT_EQ(backend->frame, (kvdl::platform::Rect{5, 5, 13, 8}));
}

TEST(WindowClass, TimersFireInsideTheModalRunAndCloseEndsItAsCancel) {
  RecordingWindowBackend* backend = nullptr;
  class TimedWindow : public LoggingWindow {
   public:
    using LoggingWindow::LoggingWindow;
    int ticks = 0;

   protected:
    kvdl::platform::LRESULT HandleMessage(unsigned msg, kvdl::platform::WPARAM w, kvdl::platform::LPARAM l) override {
      // The third tick stops the timer and posts the close instead of closing at once, so this
      // handler finishes before the window is destroyed. The run then ends with kModalCancel
      // because no code was given through EndModal.
      if (msg == kvdl::platform::WM_TIMER && ++ticks == 3) {
        KillTimer(7);
        Post(kvdl::platform::WM_CLOSE, 0, 0);
      }
      return LoggingWindow::HandleMessage(msg, w, l);
    }
  } w(backend);
  w.Create(L"t", 0, 0, 10, 10);
  w.SetTimer(7, 1);
  EXPECT_EQ(w.RunModal(), kvdl::platform::kModalCancel);
  EXPECT_EQ(w.ticks, 3);
  EXPECT_FALSE(w.IsCreated());
}

namespace {
// The recording backend only notes the view and its rectangle, so a view without a native widget
// is enough.
struct NoWidget : kvdl::platform::ChildView {
  void* NativeWidget() const override { return nullptr; }
};
}  // namespace

TEST(WindowClass, ChildViewsArePlacedMovedAndRemovedOnlyWhileTheWindowExists) {
  RecordingWindowBackend* backend = nullptr;
  LoggingWindow w(backend);
  NoWidget banner, other;
  w.PlaceChildView(banner, {1, 2, 3, 4});  // before Create: nothing to host it
  EXPECT_TRUE(backend->childViews.empty());
  ASSERT_TRUE(w.Create(L"t", 0, 0, 100, 80));
  w.PlaceChildView(banner, {53, 32, 253, 132});
  w.PlaceChildView(other, {0, 0, 10, 10});
  // A view is recognised by its address. Placing it again changes the rectangle of its entry,
  // which keeps index 0, and the count stays at two.
  w.PlaceChildView(banner, {50, 30, 250, 130});  // moved, not added twice
  ASSERT_EQ(backend->childViews.size(), 2u);
  EXPECT_EQ(backend->childViews[0].view, &banner);
  EXPECT_EQ(backend->childViews[0].rect, (kvdl::platform::Rect{50, 30, 250, 130}));
  w.RemoveChildView(other);
  ASSERT_EQ(backend->childViews.size(), 1u);
  // Destroying the window also empties the list of child views. The backend can still be read
  // afterwards because w owns it until the end of the test.
  w.Destroy();
  EXPECT_TRUE(backend->childViews.empty());
}

TEST(WindowClass, FurtherTopLevelWindowsRecordIntoTheirOwnBackends) {
  RecordingWindowBackend* backend = nullptr;
  LoggingWindow main(backend);
  ASSERT_TRUE(main.Create(L"main", 0, 0, 100, 80));
  kvdl::platform::Window floating(main.Backend().CreateTopLevel(kvdl::platform::TopLevelKind::kFloating));
  // Checked before the element is read below. The list gives access to the new backend, which is
  // owned by the floating window.
  ASSERT_EQ(backend->topLevels.size(), 1u);
  RecordingWindowBackend* floatBackend = backend->topLevels[0];
  EXPECT_EQ(floatBackend->kind, kvdl::platform::TopLevelKind::kFloating);
  ASSERT_TRUE(floating.Create(L"float", 500, 400, 135, 35));
  floating.Show(true);
  EXPECT_TRUE(floatBackend->visible);
  EXPECT_EQ(floatBackend->frame, (kvdl::platform::Rect{500, 400, 635, 435}));
  EXPECT_FALSE(backend->calls.empty());
  // Only the floating window was shown, so a "show" in the main window's list would mean that the
  // two share a backend.
  EXPECT_EQ(std::count(backend->calls.begin(), backend->calls.end(), "show"), 0);
}
