/*
 * Implements the pixel buffer and the block copies between buffers. Both copies clip the block
 * against source and destination with one helper and then walk the remaining rows through raw
 * pointers, so their loops need no bounds checks. The constructor and Fill clear the unused top
 * byte, while the copies carry it over as it is; NormalizeArea clears it afterwards where needed.
 */
#include "platform/image.h"

#include <algorithm>

namespace kvdl::platform {

// Negative sizes become 0. The class declares width_ and height_ before pixels_, so both are set
// when the pixel count is computed.
Image::Image(int width, int height, Color fill)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      pixels_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), fill & 0xFFFFFFu) {}

void Image::Fill(Color c) { std::fill(pixels_.begin(), pixels_.end(), c & 0xFFFFFFu); }

void Image::NormalizeArea(const Rect& area) {
  const int x0 = std::max(area.left, 0), x1 = std::min(area.right, width_);
  const int y0 = std::max(area.top, 0), y1 = std::min(area.bottom, height_);
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) pixels_[Index(x, y)] &= 0xFFFFFFu;
}

namespace {

// Clips a block copy to both images; false when nothing is left to copy.
bool ClipCopy(const Image& dst, int& dx, int& dy, int& w, int& h, const Image& src, int& sx, int& sy) {
  // A negative source start shifts the destination and shrinks the block alike: sx = -3, dx = 10,
  // w = 8 becomes sx = 0, dx = 13, w = 5.
  if (sx < 0) { dx -= sx; w += sx; sx = 0; }
  if (sy < 0) { dy -= sy; h += sy; sy = 0; }
  // This step can only raise sx, so the source start corrected above stays non-negative.
  if (dx < 0) { sx -= dx; w += dx; dx = 0; }
  if (dy < 0) { sy -= dy; h += dy; dy = 0; }
  w = std::min({w, src.Width() - sx, dst.Width() - dx});
  h = std::min({h, src.Height() - sy, dst.Height() - dy});
  return w > 0 && h > 0;
}

}  // namespace

void CopyImage(Image& dst, int dx, int dy, int w, int h, const Image& src, int sx, int sy) {
  if (!ClipCopy(dst, dx, dy, w, h, src, sx, sy)) return;
  for (int row = 0; row < h; ++row) {
    const std::uint32_t* from = src.Data() + static_cast<std::size_t>(sy + row) * src.Width() + sx;
    std::uint32_t* to = dst.Data() + static_cast<std::size_t>(dy + row) * dst.Width() + dx;
    std::copy(from, from + w, to);
  }
}

void CopyImageKeyed(Image& dst, int dx, int dy, int w, int h, const Image& src, int sx, int sy, Color key) {
  if (!ClipCopy(dst, dx, dy, w, h, src, sx, sy)) return;
  // Key and source pixel are compared without their top bytes.
  key &= 0xFFFFFFu;
  for (int row = 0; row < h; ++row) {
    const std::uint32_t* from = src.Data() + static_cast<std::size_t>(sy + row) * src.Width() + sx;
    std::uint32_t* to = dst.Data() + static_cast<std::size_t>(dy + row) * dst.Width() + dx;
    for (int i = 0; i < w; ++i)
      if ((from[i] & 0xFFFFFFu) != key) to[i] = from[i];
  }
}

void DrawFocusRing(Image& image, const Rect& rect) {
  const Color colours[] = {Rgb(255, 255, 255), Rgb(0, 0, 0)};
  for (int inset = 0; inset < 2; ++inset) {
    // 64-bit sums: the rectangle may reach any int.
    const long long left = static_cast<long long>(rect.left) + inset, top = static_cast<long long>(rect.top) + inset;
    // Rect's right edge is exclusive: for 0 to 10 the white ring uses columns 0 and 9, the black
    // one 1 and 8.
    const long long right = static_cast<long long>(rect.right) - 1 - inset;
    const long long bottom = static_cast<long long>(rect.bottom) - 1 - inset;
    // A rectangle one pixel wide ends here at inset 1, with the white line alone.
    if (left > right || top > bottom) return;
    // Only the part inside the image is walked, however large the rectangle.
    const int x0 = static_cast<int>(std::max(left, 0LL)), x1 = static_cast<int>(std::min(right, image.Width() - 1LL));
    const int y0 = static_cast<int>(std::max(top, 0LL)), y1 = static_cast<int>(std::min(bottom, image.Height() - 1LL));
    // The walked coordinate is already in range, but the fixed edge may lie outside the image, so
    // both are tested.
    auto put = [&](long long x, long long y) {
      if (x >= 0 && y >= 0 && x < image.Width() && y < image.Height())
        image.SetPixel(static_cast<int>(x), static_cast<int>(y), colours[inset]);
    };
    for (int x = x0; x <= x1; ++x) {
      put(x, top);
      put(x, bottom);
    }
    for (int y = y0; y <= y1; ++y) {
      put(left, y);
      put(right, y);
    }
  }
}

Image CropImage(const Image& src, int x, int y, int w, int h) {
  Image out(w, h);
  CopyImage(out, 0, 0, w, h, src, x, y);
  return out;
}

}  // namespace kvdl::platform
