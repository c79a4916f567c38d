/*
 * Keeps a window's frame, shape, surface, cursor and opacity in memory and passes changes to the
 * backend while the window is created. Drawing goes into the surface, then asks the backend to
 * repaint from it. Events come in through DispatchEvent, which drops them before Create and after
 * Destroy. RunModal nests a main loop that EndModal or Destroy ends.
 */
#include "platform/window.h"

#include "platform/main_loop.h"
#include "util/text.h"

namespace kvdl::platform {

struct Window::ModalRun {
  detail::LoopRun loop;
  int code = 0;
};

Window::Window(std::unique_ptr<WindowBackend> backend)
    : backend_(backend ? std::move(backend) : MakeSystemWindowBackend()) {}

Window::~Window() {
  // Derived parts are gone already: tear down without dispatching to them.
  destroying_ = true;
  Destroy();
}

bool Window::Create(const std::wstring& title, int x, int y, int width, int height) {
  if (created_) return false;
  frame_ = {x, y, x + width, y + height};
  surface_ = Image(width, height);
  // The surface must exist by now, since the backend paints from it. created_ is still false
  // during this call, so events dispatched meanwhile are dropped.
  created_ = backend_->Create(*this, kvdl::ToUtf8(title), frame_);
  return created_;
}

void Window::Destroy() {
  if (!created_) return;
  // Cleared before WM_DESTROY goes out, so a handler that calls Destroy again returns at once
  // instead of tearing down twice.
  created_ = false;
  visible_ = false;
  if (!destroying_) Send(WM_DESTROY, 0, 0);
  backend_->Destroy();
  if (modalLoop_) modalLoop_->loop.Quit();
}

void Window::MoveWindow(int x, int y, int width, int height) {
  const Rect frame{x, y, x + width, y + height};
  // A pure move keeps the surface; a new size gets a fresh one with the old pixels copied from the
  // top-left corner.
  if (frame.Width() != frame_.Width() || frame.Height() != frame_.Height()) {
    Image resized(width, height);
    CopyImage(resized, 0, 0, width, height, surface_, 0, 0);
    surface_ = std::move(resized);
  }
  frame_ = frame;
  if (created_) backend_->SetFrame(frame_);
}

void Window::Show(bool show) {
  if (!created_ || show == visible_) return;
  visible_ = show;
  backend_->SetVisible(show);
}

void Window::BringToForeground(const std::string& activationToken) {
  if (created_) backend_->Raise(activationToken);
}

void Window::SetWindowRgn(const Region& region) {
  shape_ = region;
  if (created_) {
    backend_->SetShape(shape_);
    backend_->Invalidate();
  }
}

void Window::Present(const Image& image, int x, int y) {
  CopyImage(surface_, x, y, image.Width(), image.Height(), image, 0, 0);
  ++presents_;
  // A WM_PAINT handler may present too; invalidating then would make each paint request another.
  if (created_ && !inPaint_) backend_->Invalidate();
}

void Window::PresentKeyed(const Image& image, Color key, int x, int y) {
  CopyImageKeyed(surface_, x, y, image.Width(), image.Height(), image, 0, 0, key);
  ++presents_;
  if (created_ && !inPaint_) backend_->Invalidate();
}

void Window::PresentFocusRing(const Rect& rect) {
  DrawFocusRing(surface_, rect);
  if (created_ && !inPaint_) backend_->Invalidate();
}

void Window::SetAccessibleItems(std::vector<AccessibleItem> items) {
  if (items == accessibleItems_) return;
  accessibleItems_ = std::move(items);
  if (created_) backend_->SetAccessibleItems(accessibleItems_);
}

void Window::SetCursor(const Cursor& cursor) {
  if (cursor == cursor_) return;
  cursor_ = cursor;
  if (created_) backend_->SetCursor(cursor_);
}

Point Window::CursorPos() const { return created_ ? backend_->PointerPosition() : Point{}; }

void Window::BeginMoveDrag() {
  if (created_) backend_->BeginMoveDrag();
}

Point Window::ScreenSize() const { return backend_->ScreenSize(); }

void Window::SetTitle(const std::wstring& title) {
  if (created_) backend_->SetTitle(kvdl::ToUtf8(title));
}

void Window::SetIcon(const Image& icon) {
  if (created_) backend_->SetIcon(icon);
}

void Window::SetOpacity(unsigned alpha) {
  // Clamped, then scaled to 0.0..1.0 for the backend: 51 gives 0.2, while 300 is cut to 255 and
  // gives 1.0.
  opacity_ = alpha > 255 ? 255 : alpha;
  if (created_) backend_->SetOpacity(opacity_ / 255.0);
}

void Window::PlaceChildView(ChildView& view, const Rect& rect) {
  if (created_) backend_->PlaceChildView(view, rect);
}

void Window::RemoveChildView(ChildView& view) {
  if (created_) backend_->RemoveChildView(view);
}

int Window::RunModal() {
  if (!created_ || modalLoop_) return -1;
  ModalRun run;
  // The run lives on this stack frame, so the pointer to it is cleared before returning. Its code
  // stays 0 when Destroy ends the loop without EndModal.
  modalLoop_ = &run;
  Show(true);
  run.loop.Run();
  modalLoop_ = nullptr;
  return run.code;
}

void Window::EndModal(int code) {
  if (!modalLoop_) return;
  modalLoop_->code = code;
  modalLoop_->loop.Quit();
}

void Window::DispatchEvent(unsigned msg, WPARAM wParam, LPARAM lParam) {
  if (!created_ || destroying_) return;
  switch (msg) {
    case WM_MOUSELEAVE:
      if (!leaveArmed_) return;
      // Disarmed before the handler runs, so that the handler can arm the next leave itself.
      leaveArmed_ = false;
      break;
    case WM_PAINT:
      inPaint_ = true;
      Send(msg, wParam, lParam);
      inPaint_ = false;
      return;
    default:
      break;
  }
  Send(msg, wParam, lParam);
}

LRESULT Window::HandleMessage(unsigned msg, WPARAM, LPARAM) {
  if (msg == WM_CLOSE) {
    // Destroy alone would also quit the loop, but RunModal would then return 0 instead of
    // kModalCancel.
    if (modalLoop_) EndModal(kModalCancel);
    Destroy();
  }
  return 0;
}

}  // namespace kvdl::platform
