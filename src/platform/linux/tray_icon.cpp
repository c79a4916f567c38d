// The desktop's notification-area icon: a StatusNotifierItem while a
// StatusNotifierWatcher runs on the session bus, the XEmbed icon while none
// does or there is no session bus. The watcher is followed as it comes and goes (a panel restarting),
// asynchronously, so adding the icon never waits on the bus.
#include "platform/tray_icon.h"

#include <gio/gio.h>

#include <cstdlib>
#include <filesystem>

#include "platform/linux/tray_icon_kinds.h"

namespace kvdl::platform {

bool SessionBusReachable() {
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code error;
  // A relative value is ignored, as the XDG base folder rules say.
  return runtime != nullptr && runtime[0] == '/' && std::filesystem::exists(std::filesystem::path(runtime) / "bus", error);
}

namespace {

constexpr char kWatcherName[] = "org.kde.StatusNotifierWatcher";

class DesktopTrayIcon : public TrayIcon {
 public:
  ~DesktopTrayIcon() override { Remove(); }

  bool Add(const Image& icon, const std::wstring& tip, Callbacks callbacks) override {
    if (added_) return false;
    added_ = true;
    icon_ = icon;
    tip_ = tip;
    callbacks_ = std::move(callbacks);
    if (!SessionBusReachable()) {
      ShowXEmbed(true);
      return true;
    }
    statusNotifier_ = MakeStatusNotifierIcon();
    if (!statusNotifier_->Add(icon_, tip_, callbacks_)) statusNotifier_.reset();
    watch_ = g_bus_watch_name(G_BUS_TYPE_SESSION, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE, OnWatcherAppeared,
                              OnWatcherVanished, this, nullptr);
    return true;
  }

  void Remove() override {
    if (!added_) return;
    if (watch_ != 0) g_bus_unwatch_name(watch_);
    watch_ = 0;
    statusNotifier_.reset();
    xembed_.reset();
    added_ = false;
  }

  bool Added() const override { return added_; }
  bool Embedded() const override {
    return (statusNotifier_ && statusNotifier_->Embedded()) || (xembed_ && xembed_->Embedded());
  }

 private:
  void ShowXEmbed(bool show) {
    if (!show) {
      xembed_.reset();
    } else if (!xembed_) {
      xembed_ = MakeXEmbedTrayIcon();
      xembed_->Add(icon_, tip_, callbacks_);
    }
  }

  static void OnWatcherAppeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
    static_cast<DesktopTrayIcon*>(data)->ShowXEmbed(false);
  }
  static void OnWatcherVanished(GDBusConnection*, const gchar*, gpointer data) {
    static_cast<DesktopTrayIcon*>(data)->ShowXEmbed(true);
  }

  bool added_ = false;
  Image icon_;
  std::wstring tip_;
  Callbacks callbacks_;
  guint watch_ = 0;
  std::unique_ptr<TrayIcon> statusNotifier_;
  std::unique_ptr<TrayIcon> xembed_;
};

}  // namespace

std::unique_ptr<TrayIcon> MakeDesktopTrayIcon() { return std::make_unique<DesktopTrayIcon>(); }

}  // namespace kvdl::platform
