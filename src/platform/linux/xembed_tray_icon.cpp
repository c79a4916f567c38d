// The XEmbed notification-area icon: what trays without a
// StatusNotifierWatcher show. A double-click and a right click reach the
// callbacks; the program pops its own menu.
#include <gtk/gtk.h>

#include "platform/linux/system_image.h"
#include "platform/linux/tray_icon_kinds.h"
#include "platform/window_backend.h"
#include "util/text.h"

namespace kvdl::platform {

namespace {

// GtkStatusIcon is deprecated in favour of StatusNotifierItems but still
// works with every XEmbed tray.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

class XEmbedTrayIcon : public TrayIcon {
 public:
  ~XEmbedTrayIcon() override { Remove(); }

  bool Add(const Image& icon, const std::wstring& tip, Callbacks callbacks) override {
    // A second Add without a Remove between them changes nothing: the icon, its tip and the
    // earlier callbacks stay.
    if (icon_ != nullptr) return false;
    if (!InitWindowing()) return false;
    callbacks_ = std::move(callbacks);
    GdkPixbuf* pixbuf = PixbufFromImage(icon);
    icon_ = gtk_status_icon_new_from_pixbuf(pixbuf);
    // The status icon keeps its own reference to the picture, so ours ends here.
    g_object_unref(pixbuf);
    // Cut before the conversion, so the limit applies to the wide text and no UTF-8 sequence is
    // split.
    const std::string text = kvdl::ToUtf8(CutToCharacters(tip, kTrayTipLimit));
    gtk_status_icon_set_tooltip_text(icon_, text.c_str());
    gtk_status_icon_set_title(icon_, text.c_str());
    g_signal_connect(icon_, "button-press-event", G_CALLBACK(OnButtonPress), this);
    g_signal_connect(icon_, "popup-menu", G_CALLBACK(OnPopupMenu), this);
    gtk_status_icon_set_visible(icon_, TRUE);
    return true;
  }

  void Remove() override {
    if (icon_ == nullptr) return;
    // The handlers hold a bare pointer to this object, so they must go before it does; the
    // destructor comes through here too.
    g_signal_handlers_disconnect_by_data(icon_, this);
    gtk_status_icon_set_visible(icon_, FALSE);
    g_object_unref(icon_);
    icon_ = nullptr;
  }

  bool Added() const override { return icon_ != nullptr; }
  // Added but not embedded means that no tray has taken the icon in yet.
  bool Embedded() const override { return icon_ != nullptr && gtk_status_icon_is_embedded(icon_); }

 private:
  static gboolean OnButtonPress(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<XEmbedTrayIcon*>(data);
    // GDK reports a double-click's presses singly as well; those fall through to FALSE, which also
    // lets GTK turn a right press into "popup-menu".
    if (event->type == GDK_2BUTTON_PRESS && event->button == 1 && self->callbacks_.onDoubleClick) {
      self->callbacks_.onDoubleClick();
      return TRUE;
    }
    return FALSE;
  }

  static void OnPopupMenu(GtkStatusIcon*, guint, guint, gpointer data) {
    auto* self = static_cast<XEmbedTrayIcon*>(data);
    if (self->callbacks_.onRightClick) self->callbacks_.onRightClick();
  }

  GtkStatusIcon* icon_ = nullptr;
  // Remove leaves these alone, so a callback that calls it is not destroyed while running.
  Callbacks callbacks_;
};

G_GNUC_END_IGNORE_DEPRECATIONS

}  // namespace

std::unique_ptr<TrayIcon> MakeXEmbedTrayIcon() { return std::make_unique<XEmbedTrayIcon>(); }

}  // namespace kvdl::platform
