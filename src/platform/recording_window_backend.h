#pragma once
// A window backend without a display: it keeps what the window asked for so
// tests can check it, and lets tests place the pointer.
#include <string>
#include <vector>

#include "platform/window_backend.h"

namespace kvdl::platform {

class RecordingWindowBackend : public WindowBackend {
 public:
  bool Create(Window& owner, const std::string& title, const Rect& frame) override;
  void Destroy() override;
  void SetFrame(const Rect& frame) override;
  void SetVisible(bool visible) override;
  void SetShape(const Region& shape) override;
  void Invalidate() override;
  void SetCursor(const Cursor& cursor) override;
  Point PointerPosition() const override { return pointer; }
  void BeginMoveDrag() override;
  Point ScreenSize() const override { return screenSize; }
  void SetTitle(const std::string& newTitle) override;
  void SetIcon(const Image& newIcon) override;
  void SetOpacity(double newOpacity) override;
  void Raise(const std::string& activationToken) override;
  void PlaceChildView(ChildView& view, const Rect& rect) override;
  void RemoveChildView(ChildView& view) override;
  void SetAccessibleItems(const std::vector<AccessibleItem>& items) override;
  // The new backend records into itself; it is listed in topLevels.
  std::unique_ptr<WindowBackend> CreateTopLevel(TopLevelKind kind) override;

  // Every call in order, e.g. "create", "show", "hide", "shape", "invalidate",
  // "cursor", "drag", "raise", "child", "remove-child", "toplevel", "destroy".
  std::vector<std::string> calls;
  Window* owner = nullptr;
  bool created = false;
  bool visible = false;
  std::string title;
  Rect frame;
  Region shape;
  Cursor cursor;
  Image icon;
  double opacity = 1.0;
  int invalidations = 0;
  // Set by tests: where the pointer is, in client coordinates.
  Point pointer{-1, -1};
  Point screenSize{1920, 1080};
  TopLevelKind kind = TopLevelKind::kNormal;

  // The child views shown now, in the order they were first placed.
  struct HostedView {
    ChildView* view;
    Rect rect;
  };
  std::vector<HostedView> childViews;
  // Backends made by CreateTopLevel, in order; each is valid while the
  // window that owns it lives.
  std::vector<RecordingWindowBackend*> topLevels;
  // The token of the last raise.
  std::string activationToken;
  // The accessible items as last handed over, and how often they changed.
  std::vector<AccessibleItem> accessibleItems;
  int accessibleUpdates = 0;

  // Moves the pointer and delivers the matching WM_MOUSEMOVE.
  void MovePointer(int x, int y);
  // Moves the pointer out of the window and delivers WM_MOUSELEAVE.
  void LeaveWindow();
};

}  // namespace kvdl::platform
