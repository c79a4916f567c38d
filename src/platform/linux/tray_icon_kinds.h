#pragma once
// The two kinds of notification-area icon the desktop icon chooses between,
// and the session bus the one kind and the desktop notifications speak on.
// Only for the platform's own tray code.
#include <memory>

#include "platform/tray_icon.h"

namespace kvdl::platform {

// A StatusNotifierItem (Ayatana AppIndicator) with a menu the desktop draws.
// It registers with a StatusNotifierWatcher whenever one runs, and shows
// nothing of its own where none does.
std::unique_ptr<TrayIcon> MakeStatusNotifierIcon();

// A GtkStatusIcon: the XEmbed tray protocol of older panels and trays.
std::unique_ptr<TrayIcon> MakeXEmbedTrayIcon();

// Whether a session bus can be reached without starting one (GLib would
// otherwise try to launch a bus for a desktop that has none).
bool SessionBusReachable();

}  // namespace kvdl::platform
