#pragma once
// Images handed to GTK (window icons, the notification-area icon, desktop
// notifications). Only for the platform's own GTK code.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include "platform/image.h"

namespace kvdl::platform {

// A new pixbuf (the caller unrefs it); pixels of the icon key colour become
// fully transparent.
GdkPixbuf* PixbufFromImage(const Image& image);

}  // namespace kvdl::platform
