/*
 * Stands in for a real window system by storing what the window asks for in public fields and
 * appending a short word to the call log, so a test can check both the final state and the order.
 * Create keeps the owning window; MovePointer and LeaveWindow then send mouse messages back into
 * it, as a display would. Accessible updates are counted but stay out of the log.
 */
#include "platform/recording_window_backend.h"

#include "platform/window.h"

namespace kvdl::platform {

bool RecordingWindowBackend::Create(Window& window, const std::string& newTitle, const Rect& newFrame) {
  owner = &window;
  created = true;
  title = newTitle;
  frame = newFrame;
  calls.push_back("create");
  return true;
}

// Title, frame, shape and the log stay readable after destruction.
void RecordingWindowBackend::Destroy() {
  created = false;
  visible = false;
  childViews.clear();
  calls.push_back("destroy");
}

void RecordingWindowBackend::SetFrame(const Rect& newFrame) {
  frame = newFrame;
  calls.push_back("frame");
}

void RecordingWindowBackend::SetVisible(bool show) {
  visible = show;
  calls.push_back(show ? "show" : "hide");
}

void RecordingWindowBackend::SetShape(const Region& newShape) {
  shape = newShape;
  calls.push_back("shape");
}

void RecordingWindowBackend::Invalidate() {
  ++invalidations;
  calls.push_back("invalidate");
}

void RecordingWindowBackend::SetCursor(const Cursor& newCursor) {
  cursor = newCursor;
  calls.push_back("cursor");
}

void RecordingWindowBackend::BeginMoveDrag() { calls.push_back("drag"); }

void RecordingWindowBackend::SetTitle(const std::string& newTitle) {
  title = newTitle;
  calls.push_back("title");
}

void RecordingWindowBackend::SetIcon(const Image& newIcon) {
  icon = newIcon;
  calls.push_back("icon");
}

void RecordingWindowBackend::SetOpacity(double newOpacity) {
  opacity = newOpacity;
  calls.push_back("opacity");
}

void RecordingWindowBackend::Raise(const std::string& token) {
  calls.push_back("raise");
  activationToken = token;
}

// Placing a view that is already listed updates its rectangle in its old position, so childViews
// holds one entry per view.
void RecordingWindowBackend::PlaceChildView(ChildView& view, const Rect& rect) {
  calls.push_back("child");
  for (HostedView& hosted : childViews) {
    if (hosted.view == &view) {
      hosted.rect = rect;
      return;
    }
  }
  childViews.push_back({&view, rect});
}

void RecordingWindowBackend::RemoveChildView(ChildView& view) {
  calls.push_back("remove-child");
  std::erase_if(childViews, [&](const HostedView& hosted) { return hosted.view == &view; });
}

std::unique_ptr<WindowBackend> RecordingWindowBackend::CreateTopLevel(TopLevelKind newKind) {
  calls.push_back("toplevel");
  auto created = std::make_unique<RecordingWindowBackend>();
  created->kind = newKind;
  // The screen size is copied once; changing it here later does not reach the new backend.
  created->screenSize = screenSize;
  topLevels.push_back(created.get());
  return created;
}

void RecordingWindowBackend::MovePointer(int x, int y) {
  // Stored before the dispatch, so a handler that asks for PointerPosition() gets the new point.
  // Before Create there is no owner and only the position changes.
  pointer = {x, y};
  if (owner) owner->DispatchEvent(WM_MOUSEMOVE, 0, MakePointLParam(x, y));
}

void RecordingWindowBackend::LeaveWindow() {
  pointer = {-1, -1};
  if (owner) owner->DispatchEvent(WM_MOUSELEAVE, 0, 0);
}

void RecordingWindowBackend::SetAccessibleItems(const std::vector<AccessibleItem>& items) {
  accessibleItems = items;
  ++accessibleUpdates;
}

}  // namespace kvdl::platform
