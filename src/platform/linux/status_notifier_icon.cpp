// The StatusNotifierItem icon (Ayatana AppIndicator): the protocol of GNOME
// (with its AppIndicator support), KDE Plasma, XFCE and most panels today.
// The desktop draws the icon and its menu; the protocol has no tooltip and,
// in this library, no primary activation:
// - the tip becomes the item's title and the icon's accessible description,
//   which hosts show on hovering;
// - a click opens the menu ("Close", "Show") in every host;
// - the secondary activation (a middle click) is "Show", the item's
//   activation: it brings the main window back as a double-click on the
//   XEmbed icon does.
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <string>

#include "platform/linux/system_image.h"
#include "platform/linux/tray_icon_kinds.h"
#include "platform/user_folders.h"
#include "platform/window_backend.h"
#include "util/text.h"

namespace {

// AppIndicator shows a GtkStatusIcon of its own where no watcher runs; the
// desktop icon shows its XEmbed icon itself (with the program's double-click
// and menu), so this subclass never falls back.
struct KvdlIndicator {
  AppIndicator parent;
};
struct KvdlIndicatorClass {
  AppIndicatorClass parent_class;
};

G_DEFINE_TYPE(KvdlIndicator, kvdl_indicator, APP_INDICATOR_TYPE)

void kvdl_indicator_class_init(KvdlIndicatorClass* klass) {
  klass->parent_class.fallback = nullptr;
  klass->parent_class.unfallback = nullptr;
}

void kvdl_indicator_init(KvdlIndicator*) {}

}  // namespace

namespace kvdl::platform {

namespace {

// The icon's name in the icon theme (the installed program puts kvdl.png in
// hicolor); a copy in the program's private folder serves a program that
// runs uninstalled.
constexpr char kIconName[] = "kvdl";
constexpr char kCommandKey[] = "kvdl-command";

std::string WriteIconForHosts(const Image& icon) {
  const std::wstring temp = TempFolder();
  if (temp.empty() || icon.Empty()) return {};
  const std::string folder = kvdl::ToUtf8(temp) + "icons";
  if (!MakeFolders(kvdl::FromUtf8(folder))) return {};
  GdkPixbuf* pixbuf = PixbufFromImage(icon);
  const std::string path = folder + "/" + kIconName + ".png";
  const gboolean saved = gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr);
  g_object_unref(pixbuf);
  return saved ? folder : std::string();
}

class StatusNotifierIcon : public TrayIcon {
 public:
  ~StatusNotifierIcon() override { Remove(); }

  bool Add(const Image& icon, const std::wstring& tip, Callbacks callbacks) override {
    if (indicator_ != nullptr) return false;
    if (!InitWindowing()) return false;
    callbacks_ = std::move(callbacks);
    const std::string text = kvdl::ToUtf8(CutToCharacters(tip, kTrayTipLimit));
    indicator_ = APP_INDICATOR(g_object_new(kvdl_indicator_get_type(), "id", kIconName, "category",
                                            "ApplicationStatus", "icon-name", kIconName, nullptr));
    const std::string themePath = WriteIconForHosts(icon);
    if (!themePath.empty()) app_indicator_set_icon_theme_path(indicator_, themePath.c_str());
    app_indicator_set_icon_full(indicator_, kIconName, text.c_str());
    app_indicator_set_title(indicator_, text.c_str());

    menu_ = gtk_menu_new();
    g_object_ref_sink(menu_);
    GtkWidget* showItem = nullptr;
    for (const MenuItem& item : TrayMenuItems()) {
      GtkWidget* widget = gtk_menu_item_new_with_label(kvdl::ToUtf8(item.text).c_str());
      g_object_set_data(G_OBJECT(widget), kCommandKey, GUINT_TO_POINTER(item.command));
      g_signal_connect(widget, "activate", G_CALLBACK(OnItemActivated), this);
      gtk_menu_shell_append(GTK_MENU_SHELL(menu_), widget);
      if (item.command == kTrayShowCommand) showItem = widget;
    }
    gtk_widget_show_all(menu_);
    app_indicator_set_menu(indicator_, GTK_MENU(menu_));
    if (showItem != nullptr) app_indicator_set_secondary_activate_target(indicator_, showItem);
    g_signal_connect(indicator_, APP_INDICATOR_SIGNAL_CONNECTION_CHANGED, G_CALLBACK(OnConnectionChanged), this);
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
    return true;
  }

  void Remove() override {
    if (indicator_ == nullptr) return;
    g_signal_handlers_disconnect_by_data(indicator_, this);
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
    g_object_unref(indicator_);
    indicator_ = nullptr;
    gtk_container_foreach(
        GTK_CONTAINER(menu_), [](GtkWidget* widget, gpointer self) { g_signal_handlers_disconnect_by_data(widget, self); },
        this);
    gtk_widget_destroy(menu_);
    g_object_unref(menu_);
    menu_ = nullptr;
    registered_ = false;
  }

  bool Added() const override { return indicator_ != nullptr; }
  bool Embedded() const override { return registered_; }

 private:
  static void OnItemActivated(GtkMenuItem* item, gpointer data) {
    auto* self = static_cast<StatusNotifierIcon*>(data);
    const unsigned command = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(item), kCommandKey));
    if (self->callbacks_.onMenuCommand) self->callbacks_.onMenuCommand(command);
  }

  static void OnConnectionChanged(AppIndicator*, gboolean connected, gpointer data) {
    static_cast<StatusNotifierIcon*>(data)->registered_ = connected != FALSE;
  }

  AppIndicator* indicator_ = nullptr;
  GtkWidget* menu_ = nullptr;
  bool registered_ = false;
  Callbacks callbacks_;
};

}  // namespace

std::unique_ptr<TrayIcon> MakeStatusNotifierIcon() { return std::make_unique<StatusNotifierIcon>(); }

}  // namespace kvdl::platform
