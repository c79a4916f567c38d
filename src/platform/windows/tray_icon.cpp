// The notification-area icon and balloons are not built for Windows yet.
#include "platform/tray_icon.h"

#include "platform/windows/not_built.h"

namespace kvdl::platform {

namespace {

class UnbuiltTrayIcon : public TrayIcon {
 public:
  bool Add(const Image&, const std::wstring&, Callbacks) override {
    SayNotBuilt("tray icon");
    return false;
  }
  void Remove() override {}
  bool Added() const override { return false; }
  bool Embedded() const override { return false; }
};

}  // namespace

std::unique_ptr<TrayIcon> MakeDesktopTrayIcon() { return std::make_unique<UnbuiltTrayIcon>(); }

bool ShowDesktopNotification(const std::string&, const Notification&) {
  SayNotBuilt("notification");
  return false;
}

// Windows has no session bus; the tray needs none.
bool SessionBusReachable() { return false; }

}  // namespace kvdl::platform
