#pragma once
// The painted controls of a GTK window as accessible objects (ATK): the
// window's accessible lists them after its real children, so screen readers
// reach them over AT-SPI like any other widget. Only for the platform's
// own GTK code.
#include <gtk/gtk.h>

#include <functional>
#include <vector>

#include "platform/accessible.h"

namespace kvdl::platform {

// A new top-level GtkWindow whose accessible can list painted items.
GtkWidget* NewAccessibleWindow();

// Replaces the window's painted items. An item that keeps its id and role
// keeps its object (a screen reader sees its name, value or state change);
// others are removed and added. `onAction` runs when an assistive
// technology does an item's action.
void SetPaintedItems(GtkWidget* window, const std::vector<AccessibleItem>& items,
                     std::function<void(unsigned id)> onAction);

// Drops every painted item (before the window is destroyed).
void ClearPaintedItems(GtkWidget* window);

}  // namespace kvdl::platform
