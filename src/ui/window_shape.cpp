/*
 * Scans an image row by row into a region and gives that region to a window as its outline.
 */
#include "ui/window_shape.h"

#include "ui/skin_constants.h"

namespace kvdl {

platform::Region ShapeRegionFromBitmap(const platform::Image& image, platform::Color key) {
  platform::Region region;
  for (int y = 0; y < image.Height(); ++y) {
    int x = 0;
    while (x < image.Width()) {
      while (x < image.Width() && image.Pixel(x, y) == key) ++x;
      if (x == image.Width()) break;
      const int runStart = x;
      while (x < image.Width() && image.Pixel(x, y) != key) ++x;
      // Right and bottom are exclusive: in a row five pixels wide with the key at 0 and 4, the run
      // is {1, y, 4, y + 1}.
      region.Union({runStart, y, x, y + 1});
    }
  }
  return region;
}

void ShapeWindowFromBitmap(platform::Window& window, const platform::Image& image) {
  window.SetWindowRgn(ShapeRegionFromBitmap(image, kShapeKey));
  window.BringToForeground();
}

void MakeLayered(platform::Window& window, const platform::Image& face) {
  window.SetWindowRgn(ShapeRegionFromBitmap(face, kLayeredKey));
  window.SetOpacity(kLayeredOpacity);
}

}  // namespace kvdl
