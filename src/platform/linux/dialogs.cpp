#include <gtk/gtk.h>

#include <functional>
#include <list>

#include "platform/dialogs.h"
#include "platform/window.h"
#include "util/text.h"

namespace kvdl::platform {

namespace {

// The dark look of the program's own dialogs and menus, close to the skin's
// colours. Scoped by a style class, so the user's theme elsewhere is untouched.
constexpr const char kDarkStyleClass[] = "kvdl-dark";
constexpr const char kDarkStyle[] = R"css(
.kvdl-dark, .kvdl-dark * { background-color: #1e1f24; color: #fffffd; }
.kvdl-dark button { background-image: none; background-color: #34363e; border: 1px solid #4a4c55;
                    border-radius: 3px; padding: 4px 14px; box-shadow: none; text-shadow: none; }
.kvdl-dark button:hover, .kvdl-dark button:focus { background-color: #44464f; border-color: #ffc400; }
.kvdl-dark button * { background-color: transparent; }
.kvdl-dark menuitem:hover, .kvdl-dark menuitem:hover * { background-color: #44464f; color: #ffc400; }
.kvdl-dark .dim-label { color: #b8b9bf; }
)css";

void ApplyDarkStyle(GtkWidget* widget) {
  static bool installed = false;
  if (!installed) {
    GdkScreen* screen = gdk_screen_get_default();
    if (screen == nullptr) return;
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, kDarkStyle, -1, nullptr);
    gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
    installed = true;
  }
  gtk_style_context_add_class(gtk_widget_get_style_context(widget), kDarkStyleClass);
}

GtkWindow* ParentOf(Window* owner) {
  if (owner == nullptr || !owner->IsCreated()) return nullptr;
  return GTK_WINDOW(owner->Backend().NativeHandle());
}

// "&About" becomes "_About"; "&&" stays a literal "&"; "_" is escaped.
std::string MnemonicLabel(const std::wstring& text) {
  std::string label;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'&' && i + 1 < text.size()) {
      if (text[i + 1] == L'&') {
        label += '&';
      } else {
        label += '_';
        label += kvdl::ToUtf8(std::wstring(1, text[i + 1]));
      }
      ++i;
    } else if (text[i] == L'_') {
      label += "__";
    } else {
      label += kvdl::ToUtf8(std::wstring(1, text[i]));
    }
  }
  return label;
}

struct MenuRun {
  GMainLoop* loop = nullptr;
  unsigned chosen = 0;
};

class GtkDialogs : public Dialogs {
 public:
  void EndAll() override {
    ended_ = true;
    // Each end only asks its loop to quit; the loops return as the stack unwinds.
    const std::list<std::function<void()>> open = open_;
    for (const auto& end : open) end();
  }

  void MessageBox(Window* owner, const std::wstring& text, const std::wstring& caption) override {
    if (ended_) return;
    GtkWidget* dialog = gtk_message_dialog_new(ParentOf(owner), GTK_DIALOG_MODAL, GTK_MESSAGE_OTHER,
                                               GTK_BUTTONS_OK, "%s", kvdl::ToUtf8(text).c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), kvdl::ToUtf8(caption).c_str());
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    ApplyDarkStyle(dialog);
    RunDialog(dialog);
    gtk_widget_destroy(dialog);
  }

  void AboutBox(Window* owner, const std::wstring& productName) override {
    if (ended_) return;
    const std::string name = kvdl::ToUtf8(productName);
    GtkWidget* dialog = gtk_dialog_new_with_buttons(("About " + name).c_str(), ParentOf(owner), GTK_DIALOG_MODAL,
                                                    "_OK", GTK_RESPONSE_OK, nullptr);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
    GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
    GtkWidget* label = gtk_label_new(nullptr);
    gchar* markup = g_markup_printf_escaped("<b>%s</b>\nGame client downloader\nVersion %s", name.c_str(), KVDL_VERSION);
    gtk_label_set_markup(GTK_LABEL(label), markup);
    g_free(markup);
    gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
    gtk_widget_set_margin_start(label, 24);
    gtk_widget_set_margin_end(label, 24);
    gtk_widget_set_margin_top(label, 16);
    gtk_widget_set_margin_bottom(label, 16);
    gtk_container_add(GTK_CONTAINER(area), label);
    ApplyDarkStyle(dialog);
    gtk_widget_show_all(dialog);
    RunDialog(dialog);
    gtk_widget_destroy(dialog);
  }

  int Ask(Window* owner, const std::vector<std::wstring>& lines, const std::vector<DialogButton>& buttons,
          int defaultId, int cancelId) override {
    if (ended_) return cancelId;
    GtkWidget* dialog = gtk_dialog_new();
    gtk_window_set_transient_for(GTK_WINDOW(dialog), ParentOf(owner));
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
    for (const std::wstring& line : lines) {
      GtkWidget* label = gtk_label_new(kvdl::ToUtf8(line).c_str());
      gtk_widget_set_margin_start(label, 18);
      gtk_widget_set_margin_end(label, 18);
      gtk_widget_set_margin_top(label, 10);
      gtk_container_add(GTK_CONTAINER(area), label);
    }
    for (const DialogButton& button : buttons) {
      gtk_dialog_add_button(GTK_DIALOG(dialog), MnemonicLabel(button.text).c_str(), button.id);
    }
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), defaultId);
    ApplyDarkStyle(dialog);
    gtk_widget_show_all(dialog);
    const int response = RunDialog(dialog);
    gtk_widget_destroy(dialog);
    if (ended_) return cancelId;
    for (const DialogButton& button : buttons) {
      if (button.id == response) return response;
    }
    return cancelId;
  }

  unsigned TrackPopupMenu(Window* owner, const std::vector<MenuItem>& items) override {
    if (ended_) return 0;
    GtkWidget* menu = gtk_menu_new();
    MenuRun run;
    for (const MenuItem& item : items) {
      GtkWidget* entry = item.command == 0 ? gtk_separator_menu_item_new()
                                           : gtk_menu_item_new_with_mnemonic(MnemonicLabel(item.text).c_str());
      if (item.command != 0) {
        g_object_set_data(G_OBJECT(entry), "kvdl-command", GUINT_TO_POINTER(item.command));
        g_signal_connect(entry, "activate", G_CALLBACK(+[](GtkMenuItem* self, gpointer data) {
                           static_cast<MenuRun*>(data)->chosen =
                               GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(self), "kvdl-command"));
                         }),
                         &run);
      }
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
    }
    ApplyDarkStyle(menu);
    gtk_widget_show_all(menu);
    run.loop = g_main_loop_new(nullptr, FALSE);
    g_signal_connect(menu, "deactivate", G_CALLBACK(+[](GtkMenuShell*, gpointer data) {
                       // Activation is delivered after deactivation; let it arrive first.
                       // The idle holds its own reference to the loop.
                       g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, +[](gpointer loop) -> gboolean {
                         g_main_loop_quit(static_cast<GMainLoop*>(loop));
                         return G_SOURCE_REMOVE;
                       }, g_main_loop_ref(static_cast<MenuRun*>(data)->loop),
                       reinterpret_cast<GDestroyNotify>(g_main_loop_unref));
                     }),
                     &run);
    GtkWidget* parent = owner != nullptr && owner->IsCreated() ? GTK_WIDGET(ParentOf(owner)) : nullptr;
    GdkWindow* anchor = parent != nullptr ? gtk_widget_get_window(parent) : nullptr;
    if (anchor != nullptr) {
      const GdkRectangle corner{0, 0, 1, 1};
      gtk_menu_popup_at_rect(GTK_MENU(menu), anchor, &corner, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST,
                             nullptr);
    } else {
      gtk_menu_popup_at_pointer(GTK_MENU(menu), nullptr);
    }
    if (gtk_widget_get_visible(menu)) {
      // Deactivating ends the run as a dismissal does.
      const OpenLoop open(*this, [menu] { gtk_menu_shell_deactivate(GTK_MENU_SHELL(menu)); });
      g_main_loop_run(run.loop);
    }
    g_main_loop_unref(run.loop);
    gtk_widget_destroy(menu);
    return ended_ ? 0 : run.chosen;
  }

  std::optional<std::wstring> ChooseFolder(Window* owner, const std::wstring& title,
                                           const std::wstring& start) override {
    if (ended_) return std::nullopt;
    // The native chooser: a desktop portal where one runs, GTK's own dialog elsewhere.
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new(kvdl::ToUtf8(title).c_str(), ParentOf(owner),
                                    GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    if (!start.empty()) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), kvdl::ToUtf8(start).c_str());
    std::optional<std::wstring> chosen;
    int response = GTK_RESPONSE_NONE;
    {
      // Hiding a running chooser ends its run without an answer.
      const OpenLoop open(*this, [chooser] { gtk_native_dialog_hide(GTK_NATIVE_DIALOG(chooser)); });
      response = gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser));
    }
    if (response == GTK_RESPONSE_ACCEPT && !ended_) {
      gchar* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
      // A folder without a local path (a remote location) cannot hold the files.
      if (path != nullptr) {
        chosen = kvdl::FromUtf8(path);
        g_free(path);
      }
    }
    g_object_unref(chooser);
    return chosen;
  }

 private:
  // An open dialog or menu: how to end it stays listed while it runs.
  class OpenLoop {
   public:
    OpenLoop(GtkDialogs& dialogs, std::function<void()> end)
        : dialogs_(dialogs), at_(dialogs.open_.insert(dialogs.open_.end(), std::move(end))) {}
    ~OpenLoop() { dialogs_.open_.erase(at_); }
    OpenLoop(const OpenLoop&) = delete;
    OpenLoop& operator=(const OpenLoop&) = delete;

   private:
    GtkDialogs& dialogs_;
    std::list<std::function<void()>>::iterator at_;
  };

  // Runs a dialog's nested loop; EndAll answers it as closed.
  int RunDialog(GtkWidget* dialog) {
    const OpenLoop open(*this, [dialog] { gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_DELETE_EVENT); });
    return gtk_dialog_run(GTK_DIALOG(dialog));
  }

  std::list<std::function<void()>> open_;
  bool ended_ = false;
};

}  // namespace

std::unique_ptr<Dialogs> MakeSystemDialogs() { return std::make_unique<GtkDialogs>(); }

}  // namespace kvdl::platform
