// Painted controls as ATK objects. GTK gives a window an accessible that
// lists its child widgets; a subclass of that accessible appends one object
// per painted item. Items are plain AtkObjects with the interfaces their
// role needs: every one has a place on screen (AtkComponent), buttons and
// links an action (AtkAction), the progress bar a value (AtkValue), texts
// their text (AtkText).
#include "platform/linux/painted_accessible.h"

#include <gtk/gtk-a11y.h>

#include <memory>
#include <string>

#include "util/text.h"

namespace {

using kvdl::platform::AccessibleItem;
using kvdl::platform::AccessibleRole;

// --- The painted item -------------------------------------------------------

struct ItemData {
  AccessibleItem item;
  std::string text;  // the name in UTF-8, also the item's text
};

struct KvdlPainted {
  AtkObject parent;
  ItemData* data;
};
struct KvdlPaintedClass {
  AtkObjectClass parent_class;
};

void kvdl_painted_component_init(AtkComponentIface* iface);

G_DEFINE_TYPE_WITH_CODE(KvdlPainted, kvdl_painted, ATK_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT, kvdl_painted_component_init))

ItemData& Data(gpointer object) { return *reinterpret_cast<KvdlPainted*>(object)->data; }

void kvdl_painted_init(KvdlPainted* self) { self->data = new ItemData(); }

void kvdl_painted_finalize(GObject* object) {
  delete reinterpret_cast<KvdlPainted*>(object)->data;
  G_OBJECT_CLASS(kvdl_painted_parent_class)->finalize(object);
}

AtkStateSet* kvdl_painted_ref_state_set(AtkObject* object) {
  AtkStateSet* states = ATK_OBJECT_CLASS(kvdl_painted_parent_class)->ref_state_set(object);
  const AccessibleItem& item = Data(object).item;
  atk_state_set_add_state(states, ATK_STATE_VISIBLE);
  atk_state_set_add_state(states, ATK_STATE_SHOWING);
  if (item.enabled) {
    atk_state_set_add_state(states, ATK_STATE_ENABLED);
    atk_state_set_add_state(states, ATK_STATE_SENSITIVE);
  }
  if (item.Pressable()) atk_state_set_add_state(states, ATK_STATE_FOCUSABLE);
  if (item.focused) atk_state_set_add_state(states, ATK_STATE_FOCUSED);
  if (item.role == AccessibleRole::kText) {
    atk_state_set_add_state(states, ATK_STATE_READ_ONLY);
    atk_state_set_add_state(states, ATK_STATE_SINGLE_LINE);
  }
  return states;
}

gint kvdl_painted_index_in_parent(AtkObject* object) {
  AtkObject* parent = atk_object_get_parent(object);
  if (parent == nullptr) return -1;
  const gint count = atk_object_get_n_accessible_children(parent);
  for (gint i = 0; i < count; ++i) {
    AtkObject* child = atk_object_ref_accessible_child(parent, i);
    g_object_unref(child);
    if (child == object) return i;
  }
  return -1;
}

void kvdl_painted_class_init(KvdlPaintedClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = kvdl_painted_finalize;
  ATK_OBJECT_CLASS(klass)->ref_state_set = kvdl_painted_ref_state_set;
  ATK_OBJECT_CLASS(klass)->get_index_in_parent = kvdl_painted_index_in_parent;
}

// Where the item is: its rectangle, from the window's client origin.
void kvdl_painted_get_extents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height,
                              AtkCoordType coords) {
  const AccessibleItem& item = Data(component).item;
  int originX = 0, originY = 0;
  AtkObject* parent = atk_object_get_parent(ATK_OBJECT(component));
  GtkWidget* window = parent != nullptr && GTK_IS_ACCESSIBLE(parent) ? gtk_accessible_get_widget(GTK_ACCESSIBLE(parent))
                                                                     : nullptr;
  if (coords == ATK_XY_SCREEN && window != nullptr && gtk_widget_get_window(window) != nullptr)
    gdk_window_get_origin(gtk_widget_get_window(window), &originX, &originY);
  *x = originX + item.rect.left;
  *y = originY + item.rect.top;
  *width = item.rect.Width();
  *height = item.rect.Height();
}

void kvdl_painted_component_init(AtkComponentIface* iface) { iface->get_extents = kvdl_painted_get_extents; }

// --- Buttons and links: one action, "click" ----------------------------------

struct KvdlPaintedButton {
  KvdlPainted parent;
};
struct KvdlPaintedButtonClass {
  KvdlPaintedClass parent_class;
};

void kvdl_painted_button_action_init(AtkActionIface* iface);

G_DEFINE_TYPE_WITH_CODE(KvdlPaintedButton, kvdl_painted_button, kvdl_painted_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_ACTION, kvdl_painted_button_action_init))

void kvdl_painted_button_init(KvdlPaintedButton*) {}
void kvdl_painted_button_class_init(KvdlPaintedButtonClass*) {}

// Set by the window accessible: what an action does.
std::function<void(unsigned)>* ActionOf(AtkObject* object);

gboolean kvdl_painted_button_do_action(AtkAction* action, gint index) {
  const AccessibleItem& item = Data(action).item;
  if (index != 0 || !item.Pressable()) return FALSE;
  std::function<void(unsigned)>* onAction = ActionOf(ATK_OBJECT(action));
  if (onAction == nullptr || !*onAction) return FALSE;
  (*onAction)(item.id);
  return TRUE;
}
gint kvdl_painted_button_n_actions(AtkAction* action) { return Data(action).item.Pressable() ? 1 : 0; }
const gchar* kvdl_painted_button_action_name(AtkAction*, gint index) { return index == 0 ? "click" : nullptr; }

void kvdl_painted_button_action_init(AtkActionIface* iface) {
  iface->do_action = kvdl_painted_button_do_action;
  iface->get_n_actions = kvdl_painted_button_n_actions;
  iface->get_name = kvdl_painted_button_action_name;
  iface->get_localized_name = kvdl_painted_button_action_name;
}

// --- The progress bar: a value from 0 to 100 ----------------------------------

struct KvdlPaintedBar {
  KvdlPainted parent;
};
struct KvdlPaintedBarClass {
  KvdlPaintedClass parent_class;
};

void kvdl_painted_bar_value_init(AtkValueIface* iface);

G_DEFINE_TYPE_WITH_CODE(KvdlPaintedBar, kvdl_painted_bar, kvdl_painted_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_VALUE, kvdl_painted_bar_value_init))

void kvdl_painted_bar_init(KvdlPaintedBar*) {}
void kvdl_painted_bar_class_init(KvdlPaintedBarClass*) {}

void SetDouble(GValue* value, double number) {
  g_value_init(value, G_TYPE_DOUBLE);
  g_value_set_double(value, number);
}

void kvdl_painted_bar_value_and_text(AtkValue* value, gdouble* current, gchar** text) {
  const double percent = Data(value).item.value;
  if (current != nullptr) *current = percent;
  if (text != nullptr) *text = g_strdup_printf("%.0f%%", percent);
}
AtkRange* kvdl_painted_bar_range(AtkValue*) { return atk_range_new(0.0, 100.0, nullptr); }
// The older calls, which some readers still use.
void kvdl_painted_bar_current(AtkValue* value, GValue* out) { SetDouble(out, Data(value).item.value); }
void kvdl_painted_bar_minimum(AtkValue*, GValue* out) { SetDouble(out, 0.0); }
void kvdl_painted_bar_maximum(AtkValue*, GValue* out) { SetDouble(out, 100.0); }

void kvdl_painted_bar_value_init(AtkValueIface* iface) {
  iface->get_value_and_text = kvdl_painted_bar_value_and_text;
  iface->get_range = kvdl_painted_bar_range;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  iface->get_current_value = kvdl_painted_bar_current;
  iface->get_minimum_value = kvdl_painted_bar_minimum;
  iface->get_maximum_value = kvdl_painted_bar_maximum;
  G_GNUC_END_IGNORE_DEPRECATIONS
}

// --- Texts: the status lines, the folder box ----------------------------------

struct KvdlPaintedText {
  KvdlPainted parent;
};
struct KvdlPaintedTextClass {
  KvdlPaintedClass parent_class;
};

void kvdl_painted_text_text_init(AtkTextIface* iface);

G_DEFINE_TYPE_WITH_CODE(KvdlPaintedText, kvdl_painted_text, kvdl_painted_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_TEXT, kvdl_painted_text_text_init))

void kvdl_painted_text_init(KvdlPaintedText*) {}
void kvdl_painted_text_class_init(KvdlPaintedTextClass*) {}

gint kvdl_painted_text_count(AtkText* text) {
  return static_cast<gint>(g_utf8_strlen(Data(text).text.c_str(), -1));
}

// Characters `start` to `end` (-1: to the end).
gchar* kvdl_painted_text_get(AtkText* text, gint start, gint end) {
  const std::string& all = Data(text).text;
  const gint count = kvdl_painted_text_count(text);
  if (end < 0 || end > count) end = count;
  if (start < 0) start = 0;
  if (start >= end) return g_strdup("");
  const gchar* from = g_utf8_offset_to_pointer(all.c_str(), start);
  const gchar* to = g_utf8_offset_to_pointer(all.c_str(), end);
  return g_strndup(from, static_cast<gsize>(to - from));
}

gunichar kvdl_painted_text_char(AtkText* text, gint offset) {
  if (offset < 0 || offset >= kvdl_painted_text_count(text)) return 0;
  return g_utf8_get_char(g_utf8_offset_to_pointer(Data(text).text.c_str(), offset));
}

gint kvdl_painted_text_caret(AtkText*) { return -1; }

void kvdl_painted_text_text_init(AtkTextIface* iface) {
  iface->get_text = kvdl_painted_text_get;
  iface->get_character_count = kvdl_painted_text_count;
  iface->get_character_at_offset = kvdl_painted_text_char;
  iface->get_caret_offset = kvdl_painted_text_caret;
}

GType TypeFor(AccessibleRole role) {
  switch (role) {
    case AccessibleRole::kPushButton:
    case AccessibleRole::kLink: return kvdl_painted_button_get_type();
    case AccessibleRole::kProgressBar: return kvdl_painted_bar_get_type();
    case AccessibleRole::kLabel:
    case AccessibleRole::kText: return kvdl_painted_text_get_type();
  }
  return kvdl_painted_get_type();
}

AtkRole AtkRoleOf(AccessibleRole role) {
  switch (role) {
    case AccessibleRole::kPushButton: return ATK_ROLE_PUSH_BUTTON;
    case AccessibleRole::kLink: return ATK_ROLE_LINK;
    case AccessibleRole::kLabel: return ATK_ROLE_LABEL;
    case AccessibleRole::kText: return ATK_ROLE_TEXT;
    case AccessibleRole::kProgressBar: return ATK_ROLE_PROGRESS_BAR;
  }
  return ATK_ROLE_UNKNOWN;
}

// --- The window and its accessible --------------------------------------------

struct PaintedChildren {
  std::vector<AtkObject*> items;
  std::function<void(unsigned)> onAction;
};

struct KvdlWindowAccessible {
  GtkWindowAccessible parent;
  PaintedChildren* painted;
};
struct KvdlWindowAccessibleClass {
  GtkWindowAccessibleClass parent_class;
};

G_DEFINE_TYPE(KvdlWindowAccessible, kvdl_window_accessible, GTK_TYPE_WINDOW_ACCESSIBLE)

PaintedChildren& Painted(AtkObject* object) { return *reinterpret_cast<KvdlWindowAccessible*>(object)->painted; }

void kvdl_window_accessible_init(KvdlWindowAccessible* self) { self->painted = new PaintedChildren(); }

void kvdl_window_accessible_finalize(GObject* object) {
  auto* self = reinterpret_cast<KvdlWindowAccessible*>(object);
  for (AtkObject* item : self->painted->items) g_object_unref(item);
  delete self->painted;
  G_OBJECT_CLASS(kvdl_window_accessible_parent_class)->finalize(object);
}

gint WidgetChildren(AtkObject* object) {
  return ATK_OBJECT_CLASS(kvdl_window_accessible_parent_class)->get_n_children(object);
}

gint kvdl_window_accessible_n_children(AtkObject* object) {
  return WidgetChildren(object) + static_cast<gint>(Painted(object).items.size());
}

AtkObject* kvdl_window_accessible_ref_child(AtkObject* object, gint index) {
  const gint widgets = WidgetChildren(object);
  if (index < widgets) return ATK_OBJECT_CLASS(kvdl_window_accessible_parent_class)->ref_child(object, index);
  const auto painted = static_cast<size_t>(index - widgets);
  if (painted >= Painted(object).items.size()) return nullptr;
  return ATK_OBJECT(g_object_ref(Painted(object).items[painted]));
}

void kvdl_window_accessible_class_init(KvdlWindowAccessibleClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = kvdl_window_accessible_finalize;
  ATK_OBJECT_CLASS(klass)->get_n_children = kvdl_window_accessible_n_children;
  ATK_OBJECT_CLASS(klass)->ref_child = kvdl_window_accessible_ref_child;
}

std::function<void(unsigned)>* ActionOf(AtkObject* object) {
  AtkObject* parent = atk_object_get_parent(object);
  if (parent == nullptr || !G_TYPE_CHECK_INSTANCE_TYPE(parent, kvdl_window_accessible_get_type())) return nullptr;
  return &Painted(parent).onAction;
}

struct KvdlWindow {
  GtkWindow parent;
};
struct KvdlWindowClass {
  GtkWindowClass parent_class;
};

G_DEFINE_TYPE(KvdlWindow, kvdl_window, GTK_TYPE_WINDOW)

void kvdl_window_init(KvdlWindow*) {}
void kvdl_window_class_init(KvdlWindowClass* klass) {
  gtk_widget_class_set_accessible_type(GTK_WIDGET_CLASS(klass), kvdl_window_accessible_get_type());
}

AtkObject* WindowAccessible(GtkWidget* window) {
  AtkObject* accessible = gtk_widget_get_accessible(window);
  return accessible != nullptr && G_TYPE_CHECK_INSTANCE_TYPE(accessible, kvdl_window_accessible_get_type())
             ? accessible
             : nullptr;
}

// Brings an item's object up to date, telling listeners what changed.
void Update(AtkObject* object, const AccessibleItem& item) {
  ItemData& data = Data(object);
  const AccessibleItem before = data.item;
  data.item = item;
  data.text = kvdl::ToUtf8(item.name);
  if (before.name != item.name || atk_object_get_name(object) == nullptr) atk_object_set_name(object, data.text.c_str());
  if (before.value != item.value) {
    g_object_notify(G_OBJECT(object), "accessible-value");
    g_signal_emit_by_name(object, "value-changed", item.value, nullptr);
  }
  if (before.enabled != item.enabled) {
    atk_object_notify_state_change(object, ATK_STATE_ENABLED, item.enabled);
    atk_object_notify_state_change(object, ATK_STATE_SENSITIVE, item.enabled);
  }
  if (before.focused != item.focused) atk_object_notify_state_change(object, ATK_STATE_FOCUSED, item.focused);
}

}  // namespace

namespace kvdl::platform {

GtkWidget* NewAccessibleWindow() {
  return GTK_WIDGET(g_object_new(kvdl_window_get_type(), "type", GTK_WINDOW_TOPLEVEL, nullptr));
}

void SetPaintedItems(GtkWidget* window, const std::vector<AccessibleItem>& items,
                     std::function<void(unsigned id)> onAction) {
  AtkObject* accessible = WindowAccessible(window);
  if (accessible == nullptr) return;
  PaintedChildren& painted = Painted(accessible);
  painted.onAction = std::move(onAction);
  const gint widgets = WidgetChildren(accessible);

  // Keep the objects whose id and role stay; the rest leave.
  std::vector<AtkObject*> kept(items.size(), nullptr);
  std::vector<AtkObject*> old = std::move(painted.items);
  painted.items.clear();
  std::vector<gint> removed;
  for (size_t i = 0; i < old.size(); ++i) {
    bool reused = false;
    for (size_t j = 0; j < items.size() && !reused; ++j) {
      if (kept[j] == nullptr && Data(old[i]).item.id == items[j].id && Data(old[i]).item.role == items[j].role) {
        kept[j] = old[i];
        reused = true;
      }
    }
    if (!reused) removed.push_back(static_cast<gint>(i));
  }
  // Removals are told with the old positions, from the last one back.
  painted.items = old;
  for (auto it = removed.rbegin(); it != removed.rend(); ++it) {
    AtkObject* gone = old[static_cast<size_t>(*it)];
    painted.items.erase(painted.items.begin() + *it);
    g_signal_emit_by_name(accessible, "children-changed::remove", widgets + *it, gone);
    atk_object_set_parent(gone, nullptr);
    g_object_unref(gone);
  }

  std::vector<gint> added;
  painted.items.clear();
  for (size_t j = 0; j < items.size(); ++j) {
    AtkObject* object = kept[j];
    if (object == nullptr) {
      object = ATK_OBJECT(g_object_new(TypeFor(items[j].role), nullptr));
      atk_object_set_role(object, AtkRoleOf(items[j].role));
      atk_object_set_parent(object, accessible);
      added.push_back(static_cast<gint>(j));
    }
    painted.items.push_back(object);
    Update(object, items[j]);
  }
  for (gint index : added)
    g_signal_emit_by_name(accessible, "children-changed::add", widgets + index, painted.items[static_cast<size_t>(index)]);
}

void ClearPaintedItems(GtkWidget* window) { SetPaintedItems(window, {}, nullptr); }

}  // namespace kvdl::platform
