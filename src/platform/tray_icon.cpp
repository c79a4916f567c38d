/*
 * Shows the program's icon through GtkStatusIcon and sends desktop notifications through
 * libnotify. Add creates the icon and connects two static handlers, which get the object as user
 * data and pass clicks on to the stored callbacks. Remove undoes this and also runs from the
 * destructor, so no signal reaches a destroyed object. Notifications do not depend on the icon,
 * but need a session bus, which is checked before libnotify is used.
 */
#include "platform/tray_icon.h"

#include <gtk/gtk.h>
#include <libnotify/notify.h>

#include <cstdlib>
#include <filesystem>

#include "platform/gtk_pixbuf.h"
#include "platform/window_backend.h"
#include "util/text.h"

namespace kvdl::platform {

std::wstring CutToCharacters(const std::wstring& text, std::size_t limit) {
  // A wide string holds one character per element here, so any cut falls
  // between characters.
  return text.size() <= limit ? text : text.substr(0, limit);
}

std::vector<MenuItem> TrayMenuItems() { return {{kTrayCloseCommand, L"Close"}, {kTrayShowCommand, L"Show"}}; }

namespace {

// GtkStatusIcon is the notification-area icon GTK 3 offers (XEmbed); it is
// deprecated in favour of desktop-specific services but still works with
// every XEmbed tray.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

class GtkTrayIcon : public TrayIcon {
 public:
  ~GtkTrayIcon() override { Remove(); }

  bool Add(const Image& icon, const std::wstring& tip, Callbacks callbacks) override {
    if (icon_ != nullptr) return false;
    if (!InitWindowing()) return false;
    callbacks_ = std::move(callbacks);
    GdkPixbuf* pixbuf = PixbufFromImage(icon);
    icon_ = gtk_status_icon_new_from_pixbuf(pixbuf);
    // The status icon holds its own reference to the pixbuf, so this one is dropped.
    g_object_unref(pixbuf);
    gtk_status_icon_set_tooltip_text(icon_, kvdl::ToUtf8(CutToCharacters(tip, kTrayTipLimit)).c_str());
    gtk_status_icon_set_title(icon_, kvdl::ToUtf8(CutToCharacters(tip, kTrayTipLimit)).c_str());
    g_signal_connect(icon_, "button-press-event", G_CALLBACK(OnButtonPress), this);
    g_signal_connect(icon_, "popup-menu", G_CALLBACK(OnPopupMenu), this);
    gtk_status_icon_set_visible(icon_, TRUE);
    return true;
  }

  void Remove() override {
    if (icon_ == nullptr) return;
    // Matches the handlers by the user data given when they were connected. Done first, so hiding
    // and releasing the icon cannot call back into this object.
    g_signal_handlers_disconnect_by_data(icon_, this);
    gtk_status_icon_set_visible(icon_, FALSE);
    g_object_unref(icon_);
    // Makes Added() false and lets Add() run again.
    icon_ = nullptr;
  }

  bool Added() const override { return icon_ != nullptr; }
  bool Embedded() const override { return icon_ != nullptr && gtk_status_icon_is_embedded(icon_); }

 private:
  static gboolean OnButtonPress(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<GtkTrayIcon*>(data);
    // GTK sends the ordinary presses of a double click as well as GDK_2BUTTON_PRESS. Those return
    // FALSE, which leaves GTK to go on and raise popup-menu for the right button.
    if (event->type == GDK_2BUTTON_PRESS && event->button == 1 && self->callbacks_.onDoubleClick) {
      self->callbacks_.onDoubleClick();
      return TRUE;
    }
    return FALSE;
  }

  static void OnPopupMenu(GtkStatusIcon*, guint, guint, gpointer data) {
    auto* self = static_cast<GtkTrayIcon*>(data);
    if (self->callbacks_.onRightClick) self->callbacks_.onRightClick();
  }

  GtkStatusIcon* icon_ = nullptr;
  Callbacks callbacks_;
};

G_GNUC_END_IGNORE_DEPRECATIONS

// Without a session bus GLib would try to start one; a desktop without one
// has no notification service either.
bool SessionBusReachable() {
  // A set variable is enough; no connection is tried.
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // With an error_code, exists() returns false instead of throwing when the folder cannot be
  // examined.
  std::error_code error;
  // A relative value is ignored, as the XDG base folder rules say.
  return runtime != nullptr && runtime[0] == '/' && std::filesystem::exists(std::filesystem::path(runtime) / "bus", error);
}

}  // namespace

std::unique_ptr<TrayIcon> MakeGtkTrayIcon() { return std::make_unique<GtkTrayIcon>(); }

bool ShowDesktopNotification(const std::string& appName, const Notification& notification) {
  if (!SessionBusReachable()) return false;
  // libnotify is initialised once per process, so the name from the first successful call stays
  // and later values of appName have no effect.
  if (!notify_is_initted() && !notify_init(appName.c_str())) return false;
  NotifyNotification* note =
      notify_notification_new(kvdl::ToUtf8(CutToCharacters(notification.title, kNotificationTitleLimit)).c_str(),
                              kvdl::ToUtf8(CutToCharacters(notification.body, kNotificationBodyLimit)).c_str(),
                              nullptr);
  if (notification.icon.Width() > 0) {
    GdkPixbuf* pixbuf = PixbufFromImage(notification.icon);
    notify_notification_set_image_from_pixbuf(note, pixbuf);
    g_object_unref(pixbuf);
  }
  notify_notification_set_timeout(note, notification.timeoutMs);
  GError* error = nullptr;
  const bool shown = notify_notification_show(note, &error);
  // The error is the caller's to free; its text is dropped and the result alone tells of the
  // failure.
  if (error != nullptr) g_error_free(error);
  g_object_unref(note);
  return shown;
}

}  // namespace kvdl::platform
