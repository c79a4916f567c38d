// The balloon: a freedesktop notification sent over the session bus without
// waiting. Reaching the bus and the notification service's answer both run
// on the main loop, so a service that never answers costs nothing but the
// pending call.
#include <gio/gio.h>


#include "platform/linux/system_image.h"
#include "platform/linux/tray_icon_kinds.h"
#include "platform/tray_icon.h"
#include "util/log_text.h"
#include "util/text.h"

namespace kvdl::platform {

namespace {

constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
// The program's desktop entry: desktops take the application's name and
// icon from it.
constexpr char kDesktopEntry[] = "kvdl";

// "image-data": width, height, row stride, alpha, bits per sample, channels, pixels.
GVariant* ImageHint(const Image& icon) {
  GdkPixbuf* pixbuf = PixbufFromImage(icon);
  GBytes* bytes = g_bytes_new(gdk_pixbuf_read_pixels(pixbuf), gdk_pixbuf_get_byte_length(pixbuf));
  GVariant* pixels = g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, bytes, TRUE);
  GVariant* hint = g_variant_new("(iiibii@ay)", gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf),
                                 gdk_pixbuf_get_rowstride(pixbuf), gdk_pixbuf_get_has_alpha(pixbuf),
                                 gdk_pixbuf_get_bits_per_sample(pixbuf), gdk_pixbuf_get_n_channels(pixbuf), pixels);
  g_bytes_unref(bytes);
  g_object_unref(pixbuf);
  return hint;
}

GVariant* NotifyParameters(const std::string& appName, const Notification& notification) {
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(kDesktopEntry));
  if (!notification.icon.Empty()) g_variant_builder_add(&hints, "{sv}", "image-data", ImageHint(notification.icon));
  const std::string title = kvdl::ToUtf8(CutToCharacters(notification.title, kNotificationTitleLimit));
  // Notification services may read the body as markup; a name from the
  // page in it is text.
  gchar* escaped = g_markup_escape_text(
      kvdl::ToUtf8(CutToCharacters(notification.body, kNotificationBodyLimit)).c_str(), -1);
  const std::string body = escaped;
  g_free(escaped);
  return g_variant_ref_sink(g_variant_new("(susssasa{sv}i)", appName.c_str(), 0u, "", title.c_str(), body.c_str(),
                                          nullptr, &hints, notification.timeoutMs));
}

void ReportFailure(GError* error) {
  kvdl::Log({"the desktop notification was not shown: ", error->message});
  g_error_free(error);
}

void OnNotifyAnswered(GObject* source, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply != nullptr) g_variant_unref(reply);
  if (error != nullptr) ReportFailure(error);
}

void OnBusReached(GObject*, GAsyncResult* result, gpointer data) {
  auto* parameters = static_cast<GVariant*>(data);
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &error);
  if (bus == nullptr) {
    ReportFailure(error);
  } else {
    g_dbus_connection_call(bus, kService, kPath, kService, "Notify", parameters, G_VARIANT_TYPE("(u)"),
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, OnNotifyAnswered, nullptr);
    g_object_unref(bus);
  }
  g_variant_unref(parameters);
}

}  // namespace

bool ShowDesktopNotification(const std::string& appName, const Notification& notification) {
  if (!SessionBusReachable()) return false;
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, OnBusReached, NotifyParameters(appName, notification));
  return true;
}

}  // namespace kvdl::platform
