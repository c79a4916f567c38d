#include "platform/display_scale.h"

#include <algorithm>

namespace kvdl::platform {

int ScaleForDpi(unsigned dpi) { return std::max(1, static_cast<int>((dpi + kBaseDpi / 2) / kBaseDpi)); }

Image ScaleImage(const Image& image, int factor) {
  if (factor <= 1) return image;
  Image scaled(image.Width() * factor, image.Height() * factor);
  for (int y = 0; y < image.Height(); ++y) {
    const std::uint32_t* from = image.Data() + static_cast<std::size_t>(y) * image.Width();
    std::uint32_t* row = scaled.Data() + static_cast<std::size_t>(y) * factor * scaled.Width();
    for (int x = 0; x < image.Width(); ++x) std::fill_n(row + x * factor, factor, from[x]);
    for (int copy = 1; copy < factor; ++copy) std::copy_n(row, scaled.Width(), row + copy * scaled.Width());
  }
  return scaled;
}

Rect ScaleRect(const Rect& rect, int factor) {
  return {rect.left * factor, rect.top * factor, rect.right * factor, rect.bottom * factor};
}

Region ScaleRegion(const Region& region, int factor) {
  Region scaled;
  for (const Rect& rect : region.Rects()) scaled.Union(ScaleRect(rect, factor));
  return scaled;
}

int UnscaleCoordinate(int screen, int factor) {
  if (factor <= 1) return screen;
  return screen >= 0 ? screen / factor : -((-screen + factor - 1) / factor);
}

}  // namespace kvdl::platform
