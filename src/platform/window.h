#pragma once
// A frameless top-level window whose messages, timers and input events all
// arrive through HandleMessage on the main loop thread. What it shows is its
// surface, an Image of the client size that Present() writes into.
#include <memory>
#include <string>
#include <vector>

#include "platform/accessible.h"

#include "platform/image.h"
#include "platform/message_queue.h"
#include "platform/region.h"
#include "platform/resources.h"
#include "platform/window_backend.h"

namespace kvdl::platform {

// Mouse messages carry the client point as x in the low and y in the high
// 16 bits of lParam (both signed) and these button flags in wParam.
inline constexpr WPARAM MK_LBUTTON = 0x0001;
inline constexpr WPARAM MK_RBUTTON = 0x0002;

constexpr LPARAM MakePointLParam(int x, int y) {
  return static_cast<LPARAM>((static_cast<unsigned>(x) & 0xFFFFu) | ((static_cast<unsigned>(y) & 0xFFFFu) << 16));
}
constexpr int PointXFromLParam(LPARAM l) { return static_cast<std::int16_t>(l & 0xFFFF); }
constexpr int PointYFromLParam(LPARAM l) { return static_cast<std::int16_t>((l >> 16) & 0xFFFF); }

inline constexpr int kModalCancel = 2;

class Window : public MessageTarget {
 public:
  // Without a backend the window is a real one of the system
  // (MakeSystemWindowBackend).
  explicit Window(std::unique_ptr<WindowBackend> backend = nullptr);
  ~Window() override;

  // Creates the window hidden, at (x, y) with the given size in pixels.
  bool Create(const std::wstring& title, int x, int y, int width, int height);
  bool IsCreated() const { return created_; }
  // Destroys the window; WM_DESTROY arrives first. Ends a modal run.
  void Destroy();

  void MoveWindow(int x, int y, int width, int height);
  Rect WindowRect() const { return frame_; }
  Rect ClientRect() const { return {0, 0, frame_.Width(), frame_.Height()}; }
  void Show(bool show);
  bool IsVisible() const { return visible_; }
  // `activationToken`: see WindowBackend::Raise.
  void BringToForeground(const std::string& activationToken = {});

  // The window keeps only the pixels inside the region, for drawing and input.
  void SetWindowRgn(const Region& region);
  const Region& WindowRgn() const { return shape_; }

  // Copies the image onto the surface at (x, y) and repaints. With a key,
  // image pixels of exactly that colour leave the surface unchanged.
  void Present(const Image& image, int x = 0, int y = 0);
  void PresentKeyed(const Image& image, Color key, int x = 0, int y = 0);
  // Draws the keyboard focus ring around `rect` on the surface (not into
  // any image): the next Present removes it.
  void PresentFocusRing(const Rect& rect);
  const Image& Surface() const { return surface_; }
  int PresentCount() const { return presents_; }

  // The pointer image while the pointer is over the window; null = arrow.
  void SetCursor(const Cursor& cursor);
  const Cursor& CurrentCursor() const { return cursor_; }
  // Client coordinates of the pointer.
  Point CursorPos() const;
  // Asks for one WM_MOUSELEAVE when the pointer next leaves the window.
  void TrackMouseLeave() { leaveArmed_ = true; }
  // The painted controls as assistive technologies see them; handed to the
  // window system only when they changed.
  void SetAccessibleItems(std::vector<AccessibleItem> items);
  const std::vector<AccessibleItem>& AccessibleItems() const { return accessibleItems_; }
  // Starts moving the window with the pressed button (call on WM_LBUTTONDOWN).
  void BeginMoveDrag();

  Point ScreenSize() const;
  void SetTitle(const std::wstring& title);
  void SetIcon(const Image& icon);
  // 0..255; blends only where a compositor runs.
  void SetOpacity(unsigned alpha);
  unsigned Opacity() const { return opacity_; }

  // Shows the window and runs a nested main loop until EndModal; returns its
  // code (kModalCancel when closed by WM_CLOSE's default handling).
  int RunModal();
  void EndModal(int code);
  bool InModalRun() const { return modalLoop_ != nullptr; }

  // Shows a toolkit-drawn view (the banner's web view) at `rect` of the
  // client area, or moves it there; nothing before Create. The caller keeps
  // the view alive while it is shown.
  void PlaceChildView(ChildView& view, const Rect& rect);
  void RemoveChildView(ChildView& view);

  // The window system of this window; its CreateTopLevel gives the backend
  // for a further top-level window.
  WindowBackend& Backend() { return *backend_; }

  // Entry for the backend's input events; also how tests inject them.
  void DispatchEvent(unsigned msg, WPARAM wParam, LPARAM lParam);

 protected:
  // Base handling: WM_CLOSE destroys the window (or ends its modal run).
  LRESULT HandleMessage(unsigned msg, WPARAM wParam, LPARAM lParam) override;

 private:
  std::unique_ptr<WindowBackend> backend_;
  bool created_ = false;
  bool visible_ = false;
  bool destroying_ = false;
  bool leaveArmed_ = false;
  bool inPaint_ = false;
  Rect frame_;
  Region shape_;
  Image surface_;
  Cursor cursor_;
  unsigned opacity_ = 255;
  std::vector<AccessibleItem> accessibleItems_;
  int presents_ = 0;
  struct ModalRun;
  ModalRun* modalLoop_ = nullptr;
};

}  // namespace kvdl::platform
