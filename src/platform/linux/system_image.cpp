#include "platform/linux/system_image.h"

#include <cstddef>

#include "platform/resources.h"

namespace kvdl::platform {

GdkPixbuf* PixbufFromImage(const Image& image) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, image.Width(), image.Height());
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  for (int y = 0; y < image.Height(); ++y) {
    guchar* p = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < image.Width(); ++x, p += 4) {
      const Color c = image.Pixel(x, y);
      p[0] = static_cast<guchar>(RedOf(c));
      p[1] = static_cast<guchar>(GreenOf(c));
      p[2] = static_cast<guchar>(BlueOf(c));
      p[3] = c == kIconTransparentKey ? 0 : 255;
    }
  }
  return pixbuf;
}

}  // namespace kvdl::platform
