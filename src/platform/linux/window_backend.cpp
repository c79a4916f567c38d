// The window backend on GTK 3: a frameless toplevel painted from the owner's
// surface, shaped by a region, with pointer and key events turned into the
// window messages the rest of the program handles. A window's and a child
// view's own objects (NativeHandle, NativeWidget) are GtkWidget pointers; the
// windowing backend's name is "x11" (InitWindowing).
#include <gtk/gtk.h>

#include <cstdlib>
#include <string>

#include "platform/linux/painted_accessible.h"
#include "platform/linux/system_image.h"
#include "platform/window.h"

namespace kvdl::platform {

namespace {

// Marks the widgets of this program's own windows (see DeliverEvent).
constexpr char kBackendKey[] = "kvdl-window-backend";

// The X server time in a start-up id ("..._TIME1234"); the current time
// when it carries none.
guint32 TimeOfStartupId(const std::string& id) {
  const size_t at = id.rfind("_TIME");
  if (at == std::string::npos) return GDK_CURRENT_TIME;
  char* end = nullptr;
  const unsigned long long time = std::strtoull(id.c_str() + at + 5, &end, 10);
  return end != id.c_str() + at + 5 ? static_cast<guint32>(time) : GDK_CURRENT_TIME;
}

WPARAM ButtonFlags(guint state) {
  WPARAM flags = 0;
  if (state & GDK_BUTTON1_MASK) flags |= MK_LBUTTON;
  if (state & GDK_BUTTON3_MASK) flags |= MK_RBUTTON;
  return flags;
}

// Virtual-key numbers: letters and digits are their upper-case characters.
unsigned VirtualKey(guint keyval) {
  switch (keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter: return VK_RETURN;
    case GDK_KEY_Escape: return VK_ESCAPE;
    case GDK_KEY_Tab:
    case GDK_KEY_ISO_Left_Tab: return VK_TAB;
    default: break;
  }
  const guint32 ch = gdk_keyval_to_unicode(gdk_keyval_to_upper(keyval));
  if ((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == ' ') return ch;
  return 0;
}

class GtkWindowBackend : public WindowBackend {
 public:
  explicit GtkWindowBackend(TopLevelKind kind) : kind_(kind) {}
  ~GtkWindowBackend() override { Destroy(); }

  bool Create(Window& owner, const std::string& title, const Rect& frame) override {
    if (!InitWindowing()) return false;
    owner_ = &owner;
    widget_ = NewAccessibleWindow();
    GtkWindow* window = GTK_WINDOW(widget_);
    gtk_window_set_title(window, title.c_str());
    gtk_window_set_decorated(window, FALSE);
    gtk_window_set_resizable(window, FALSE);
    gtk_widget_set_app_paintable(widget_, TRUE);
    if (kind_ == TopLevelKind::kFloating) {
      // Not kept above other windows: it stays where the stacking order puts it.
      gtk_window_set_skip_taskbar_hint(window, TRUE);
      gtk_window_set_skip_pager_hint(window, TRUE);
      gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_UTILITY);
    }
    gtk_widget_add_events(widget_, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                       GDK_LEAVE_NOTIFY_MASK | GDK_KEY_PRESS_MASK);
    SetFrame(frame);
    g_signal_connect(widget_, "draw", G_CALLBACK(OnDraw), this);
    g_signal_connect(widget_, "motion-notify-event", G_CALLBACK(OnMotion), this);
    g_signal_connect(widget_, "button-press-event", G_CALLBACK(OnButtonPress), this);
    g_signal_connect(widget_, "button-release-event", G_CALLBACK(OnButtonRelease), this);
    g_signal_connect(widget_, "leave-notify-event", G_CALLBACK(OnLeave), this);
    g_signal_connect(widget_, "key-press-event", G_CALLBACK(OnKey), this);
    g_signal_connect(widget_, "delete-event", G_CALLBACK(OnDelete), this);
    g_object_set_data(G_OBJECT(widget_), kBackendKey, this);
    return true;
  }

  void Destroy() override {
    if (!widget_) return;
    g_signal_handlers_disconnect_by_data(widget_, this);
    g_object_set_data(G_OBJECT(widget_), kBackendKey, nullptr);
    ClearPaintedItems(widget_);
    gtk_widget_destroy(widget_);  // takes the child views' container along
    widget_ = nullptr;
    children_ = nullptr;
    if (linkCursor_) g_object_unref(linkCursor_);
    linkCursor_ = nullptr;
    linkCursorImage_ = nullptr;
  }

  void SetFrame(const Rect& frame) override {
    if (!widget_) return;
    gtk_widget_set_size_request(widget_, frame.Width(), frame.Height());
    gtk_window_resize(GTK_WINDOW(widget_), frame.Width(), frame.Height());
    gtk_window_move(GTK_WINDOW(widget_), frame.left, frame.top);
  }

  void SetVisible(bool visible) override {
    if (!widget_) return;
    if (visible) {
      gtk_widget_show(widget_);
      ApplyCursor();
    } else {
      gtk_widget_hide(widget_);
    }
  }

  void SetShape(const Region& shape) override {
    if (!widget_) return;
    cairo_region_t* region = cairo_region_create();
    for (const Rect& r : shape.Rects()) {
      const cairo_rectangle_int_t rect{r.left, r.top, r.Width(), r.Height()};
      cairo_region_union_rectangle(region, &rect);
    }
    gtk_widget_shape_combine_region(widget_, region);
    gtk_widget_input_shape_combine_region(widget_, region);
    cairo_region_destroy(region);
  }

  void* NativeHandle() const override { return widget_; }

  void SetAccessibleItems(const std::vector<AccessibleItem>& items) override {
    if (!widget_) return;
    // Posted: a screen reader's request returns before a prompt the press opens.
    SetPaintedItems(widget_, items, [owner = owner_->Handle()](unsigned id) {
      owner.Post(WM_ACCESSIBLE_ACTION, id, 0);
    });
  }

  void PlaceChildView(ChildView& view, const Rect& rect) override {
    auto* child = static_cast<GtkWidget*>(view.NativeWidget());
    if (!widget_ || !child) return;
    if (!children_) {
      // A container without a window of its own: the rest of the client
      // area keeps delivering its events to this window.
      children_ = gtk_fixed_new();
      gtk_container_add(GTK_CONTAINER(widget_), children_);
      gtk_widget_show(children_);
    }
    gtk_widget_set_size_request(child, rect.Width(), rect.Height());
    if (gtk_widget_get_parent(child) == children_) {
      gtk_fixed_move(GTK_FIXED(children_), child, rect.left, rect.top);
    } else {
      gtk_fixed_put(GTK_FIXED(children_), child, rect.left, rect.top);
    }
    gtk_widget_show(child);
  }

  void RemoveChildView(ChildView& view) override {
    auto* child = static_cast<GtkWidget*>(view.NativeWidget());
    if (children_ && child && gtk_widget_get_parent(child) == children_)
      gtk_container_remove(GTK_CONTAINER(children_), child);
  }

  std::unique_ptr<WindowBackend> CreateTopLevel(TopLevelKind kind) override {
    return std::make_unique<GtkWindowBackend>(kind);
  }

  void Invalidate() override {
    if (widget_) gtk_widget_queue_draw(widget_);
  }

  void SetCursor(const Cursor& cursor) override {
    wanted_ = cursor;
    ApplyCursor();
  }

  Point PointerPosition() const override {
    GdkWindow* gdkWindow = widget_ ? gtk_widget_get_window(widget_) : nullptr;
    if (!gdkWindow) return {-1, -1};
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(gdkWindow)));
    int x = -1, y = -1;
    gdk_window_get_device_position(gdkWindow, pointer, &x, &y, nullptr);
    return {x, y};
  }

  void BeginMoveDrag() override {
    if (!widget_ || lastButton_ == 0) return;
    gtk_window_begin_move_drag(GTK_WINDOW(widget_), static_cast<gint>(lastButton_), lastRootX_, lastRootY_,
                               lastTime_);
  }

  Point ScreenSize() const override {
    if (!InitWindowing()) return {};
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return {};
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    return {area.width, area.height};
  }

  void SetTitle(const std::string& title) override {
    if (widget_) gtk_window_set_title(GTK_WINDOW(widget_), title.c_str());
  }

  void SetIcon(const Image& icon) override {
    if (!widget_ || icon.Empty()) return;
    GdkPixbuf* pixbuf = PixbufFromImage(icon);
    gtk_window_set_icon(GTK_WINDOW(widget_), pixbuf);
    g_object_unref(pixbuf);
  }

  void SetOpacity(double opacity) override {
    if (widget_) gtk_widget_set_opacity(widget_, opacity);
  }

  // Raising never shows a hidden window (gtk_window_present would). GTK
  // hands a start-up id or activation token to the window manager (X11
  // start-up notification, Wayland xdg-activation) and takes the user time
  // from an id's "_TIME" part.
  void Raise(const std::string& activationToken) override {
    if (!widget_ || !gtk_widget_get_visible(widget_)) return;
    GtkWindow* window = GTK_WINDOW(widget_);
    if (!activationToken.empty()) gtk_window_set_startup_id(window, activationToken.c_str());
    gtk_window_present_with_time(window, TimeOfStartupId(activationToken));
  }

 private:
  void ApplyCursor() {
    GdkWindow* gdkWindow = widget_ ? gtk_widget_get_window(widget_) : nullptr;
    if (!gdkWindow) return;
    if (wanted_ && wanted_ != linkCursorImage_) {
      if (linkCursor_) g_object_unref(linkCursor_);
      GdkPixbuf* pixbuf = PixbufFromImage(wanted_->image);
      linkCursor_ = gdk_cursor_new_from_pixbuf(gdk_window_get_display(gdkWindow), pixbuf, wanted_->hotSpot.x,
                                               wanted_->hotSpot.y);
      g_object_unref(pixbuf);
      linkCursorImage_ = wanted_;
    }
    gdk_window_set_cursor(gdkWindow, wanted_ ? linkCursor_ : nullptr);
  }

  static gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer data) {
    auto* self = static_cast<GtkWindowBackend*>(data);
    self->owner_->DispatchEvent(WM_PAINT, 0, 0);
    const Image& surface = self->owner_->Surface();
    if (surface.Empty()) return TRUE;
    cairo_surface_t* pixels = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(surface.Data())), CAIRO_FORMAT_RGB24,
        surface.Width(), surface.Height(), surface.Stride());
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, pixels, 0, 0);
    cairo_paint(cr);
    cairo_surface_destroy(pixels);
    // The surface is painted; child views draw themselves over it.
    if (self->children_) gtk_container_propagate_draw(GTK_CONTAINER(self->widget_), self->children_, cr);
    return TRUE;
  }

  static gboolean OnMotion(GtkWidget*, GdkEventMotion* event, gpointer data) {
    auto* self = static_cast<GtkWindowBackend*>(data);
    self->owner_->DispatchEvent(WM_MOUSEMOVE, ButtonFlags(event->state),
                                MakePointLParam(static_cast<int>(event->x), static_cast<int>(event->y)));
    return TRUE;
  }

  static gboolean OnButtonPress(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<GtkWindowBackend*>(data);
    self->lastButton_ = event->button;
    self->lastRootX_ = static_cast<int>(event->x_root);
    self->lastRootY_ = static_cast<int>(event->y_root);
    self->lastTime_ = event->time;
    const LPARAM point = MakePointLParam(static_cast<int>(event->x), static_cast<int>(event->y));
    if (event->button == 1) {
      const unsigned msg = event->type == GDK_2BUTTON_PRESS ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN;
      if (event->type == GDK_BUTTON_PRESS || event->type == GDK_2BUTTON_PRESS)
        self->owner_->DispatchEvent(msg, MK_LBUTTON, point);
    }
    return TRUE;
  }

  static gboolean OnButtonRelease(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<GtkWindowBackend*>(data);
    const LPARAM point = MakePointLParam(static_cast<int>(event->x), static_cast<int>(event->y));
    if (event->button == 1) self->owner_->DispatchEvent(WM_LBUTTONUP, 0, point);
    if (event->button == 3) self->owner_->DispatchEvent(WM_RBUTTONUP, 0, point);
    return TRUE;
  }

  static gboolean OnLeave(GtkWidget*, GdkEventCrossing*, gpointer data) {
    static_cast<GtkWindowBackend*>(data)->owner_->DispatchEvent(WM_MOUSELEAVE, 0, 0);
    return FALSE;
  }

  static gboolean OnKey(GtkWidget* widget, GdkEventKey* event, gpointer data) {
    auto* self = static_cast<GtkWindowBackend*>(data);
    // A focused child view (the banner's page) takes its keys itself.
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(widget));
    if (focus && self->children_ && gtk_widget_is_ancestor(focus, self->children_)) return FALSE;
    const unsigned key = VirtualKey(event->keyval);
    if (key == 0) return FALSE;
    const unsigned msg = (event->state & GDK_MOD1_MASK) != 0 ? WM_SYSKEYDOWN : WM_KEYDOWN;
    self->owner_->DispatchEvent(msg, key, (event->state & GDK_SHIFT_MASK) != 0 ? kKeyShift : 0);
    return TRUE;
  }

  // The close button of a desktop's window list asks; the program decides.
  static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<GtkWindowBackend*>(data)->owner_->DispatchEvent(WM_CLOSE, 0, 0);
    return TRUE;
  }

  const TopLevelKind kind_;
  Window* owner_ = nullptr;
  GtkWidget* widget_ = nullptr;
  GtkWidget* children_ = nullptr;  // GtkFixed holding the child views, made with the first
  Cursor wanted_;
  Cursor linkCursorImage_;
  GdkCursor* linkCursor_ = nullptr;
  guint lastButton_ = 0;
  int lastRootX_ = 0, lastRootY_ = 0;
  guint32 lastTime_ = 0;
};

// GTK drops a close request for a window that a prompt's grab shuts out. Ours
// still get it, so a desktop's close of the main window while a prompt is open
// ends the prompt and the run through the ordinary close, as a signal does.
void DeliverEvent(GdkEvent* event, gpointer) {
  if (event->type == GDK_DELETE) {
    GtkWidget* target = gtk_get_event_widget(event);
    if (target != nullptr && GTK_IS_WINDOW(target) &&
        g_object_get_data(G_OBJECT(target), kBackendKey) != nullptr) {
      GtkWidget* grab = gtk_window_group_get_current_grab(gtk_window_get_group(GTK_WINDOW(target)));
      if (grab != nullptr && gtk_widget_get_toplevel(grab) != target) {
        gboolean handled = FALSE;
        g_signal_emit_by_name(target, "delete-event", event, &handled);
        return;
      }
    }
  }
  gtk_main_do_event(event);
}

}  // namespace

std::unique_ptr<WindowBackend> MakeSystemWindowBackend(TopLevelKind kind) {
  return std::make_unique<GtkWindowBackend>(kind);
}

bool InitWindowing() {
  // Only the X11 backend lets a program place its own windows (the main
  // window's centring, the floating window's corner); on Wayland desktops it
  // runs through XWayland. Must be chosen before GTK opens its display.
  static const bool ok = [] {
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr)) return false;
    gdk_event_handler_set(DeliverEvent, nullptr, nullptr);
    return true;
  }();
  return ok;
}

void FlushWindowing() {
  if (GdkDisplay* display = gdk_display_get_default()) gdk_display_flush(display);
}

std::string WindowingBackendName() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return {};
  // The display's type name, e.g. "GdkX11Display": the part after "Gdk",
  // without "Display", lower case.
  std::string name = G_OBJECT_TYPE_NAME(display);
  if (name.rfind("Gdk", 0) == 0) name.erase(0, 3);
  const std::string suffix = "Display";
  if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
    name.erase(name.size() - suffix.size());
  for (char& c : name) c = static_cast<char>(g_ascii_tolower(c));
  return name;
}

}  // namespace kvdl::platform
