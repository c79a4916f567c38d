#pragma once
// The two kinds of notification-area icon the desktop icon chooses between.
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

}  // namespace kvdl::platform
