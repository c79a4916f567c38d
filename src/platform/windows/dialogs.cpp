// The Win32 dialogs are not built yet: each says so and answers as if
// cancelled.
#include "platform/dialogs.h"

#include "platform/windows/not_built.h"

namespace kvdl::platform {

namespace {

class UnbuiltDialogs : public Dialogs {
 public:
  void MessageBox(Window*, const std::wstring&, const std::wstring&) override { SayNotBuilt("message box"); }
  void AboutBox(Window*, const std::wstring&) override { SayNotBuilt("about box"); }
  unsigned TrackPopupMenu(Window*, const std::vector<MenuItem>&) override {
    SayNotBuilt("menu");
    return 0;
  }
};

}  // namespace

std::unique_ptr<Dialogs> MakeSystemDialogs() { return std::make_unique<UnbuiltDialogs>(); }

}  // namespace kvdl::platform
