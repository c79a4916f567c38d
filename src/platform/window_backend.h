#pragma once
// What a Window needs from the windowing system. The system's implementation
// (MakeSystemWindowBackend) shows real windows; the recording one keeps
// state in memory for tests.
#include <memory>
#include <string>

#include <vector>

#include "platform/accessible.h"
#include "platform/image.h"
#include "platform/region.h"
#include "platform/resources.h"

namespace kvdl::platform {

class Window;

// A part drawn by the toolkit itself that a window shows at a rectangle of
// its client area (the banner's web view). Made by platform code, which
// keeps its own reference to the widget; the window only places it.
class ChildView {
 public:
  virtual ~ChildView() = default;
  // The system's own object for the view, as the system's window backend
  // places it; null where there is no toolkit.
  virtual void* NativeWidget() const = 0;
};

// Further top-level windows of the program: a floating one stays out of the
// task bar and window switcher (it is not kept above other windows).
enum class TopLevelKind { kNormal, kFloating };

class WindowBackend {
 public:
  virtual ~WindowBackend() = default;

  // `owner` receives the events (Window::DispatchEvent) and supplies the
  // pixels to paint (Window::Surface). Called once, before anything else.
  virtual bool Create(Window& owner, const std::string& title, const Rect& frame) = 0;
  virtual void Destroy() = 0;
  virtual void SetFrame(const Rect& frame) = 0;
  virtual void SetVisible(bool visible) = 0;
  // Both the visible outline and the area that receives the pointer.
  virtual void SetShape(const Region& shape) = 0;
  // Repaint the window from the owner's surface.
  virtual void Invalidate() = 0;
  virtual void SetCursor(const Cursor& cursor) = 0;
  // Pointer position relative to the window's top-left corner.
  virtual Point PointerPosition() const = 0;
  // Lets the user move the window with the button pressed last.
  virtual void BeginMoveDrag() = 0;
  virtual Point ScreenSize() const = 0;
  virtual void SetTitle(const std::string& title) = 0;
  virtual void SetIcon(const Image& icon) = 0;
  virtual void SetOpacity(double opacity) = 0;
  // Raises a visible window; `activationToken` (may be empty) is the token
  // or start-up id of the request, so that window managers which prevent
  // focus stealing let it through.
  virtual void Raise(const std::string& activationToken) = 0;
  // The system's own object for the window, for the dialogs it owns; null
  // without one.
  virtual void* NativeHandle() const { return nullptr; }
  // What assistive technologies see of the painted controls; an action on
  // an item is posted to the owner as WM_ACCESSIBLE_ACTION. Nothing where
  // there is no accessibility support.
  virtual void SetAccessibleItems(const std::vector<AccessibleItem>&) {}

  // Shows `view` inside the window at `rect` (client coordinates), or moves
  // it there when it is shown already. After Create; until RemoveChildView or
  // Destroy.
  virtual void PlaceChildView(ChildView& view, const Rect& rect) = 0;
  virtual void RemoveChildView(ChildView& view) = 0;

  // A backend of the same kind for another top-level window (the floating
  // window): hand it to that Window's constructor. It may outlive this one.
  virtual std::unique_ptr<WindowBackend> CreateTopLevel(TopLevelKind kind) = 0;
};

std::unique_ptr<WindowBackend> MakeSystemWindowBackend(TopLevelKind kind = TopLevelKind::kNormal);

// Must run before the first window is created; false without a display.
bool InitWindowing();
// Sends what the toolkit still holds for the display (a destroyed window's
// removal, say) without waiting for the main loop to do it.
void FlushWindowing();
// The name of the windowing backend in use after InitWindowing; empty
// without a display.
std::string WindowingBackendName();

}  // namespace kvdl::platform
