// The Win32 window is not built yet: every window fails to open, saying so.
#include "platform/window_backend.h"

#include "platform/windows/not_built.h"

namespace kvdl::platform {

namespace {

class UnbuiltWindowBackend : public WindowBackend {
 public:
  bool Create(Window&, const std::string& title, const Rect&) override {
    SayNotBuilt("window \"" + title + "\"");
    return false;
  }
  void Destroy() override {}
  void SetFrame(const Rect&) override {}
  void SetVisible(bool) override {}
  void SetShape(const Region&) override {}
  void Invalidate() override {}
  void SetCursor(const Cursor&) override {}
  Point PointerPosition() const override { return {}; }
  void BeginMoveDrag() override {}
  Point ScreenSize() const override { return {}; }
  void SetTitle(const std::string&) override {}
  void SetIcon(const Image&) override {}
  void SetOpacity(double) override {}
  void Raise(const std::string&) override {}
  void PlaceChildView(ChildView&, const Rect&) override {}
  void RemoveChildView(ChildView&) override {}
  std::unique_ptr<WindowBackend> CreateTopLevel(TopLevelKind) override {
    return std::make_unique<UnbuiltWindowBackend>();
  }
};

}  // namespace

std::unique_ptr<WindowBackend> MakeSystemWindowBackend(TopLevelKind) {
  return std::make_unique<UnbuiltWindowBackend>();
}

bool InitWindowing() {
  SayNotBuilt("windowing");
  return false;
}

void FlushWindowing() {}

std::string WindowingBackendName() { return {}; }

}  // namespace kvdl::platform
