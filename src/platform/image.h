#pragma once
// A 32-bit xRGB pixel buffer (0x00RRGGBB, top-down rows) and the copies the
// skin is drawn with. Pixel-exact and independent of any display.
#include <cstdint>
#include <vector>

namespace kvdl::platform {

using Color = std::uint32_t;  // 0x00RRGGBB

constexpr Color Rgb(unsigned r, unsigned g, unsigned b) {
  return ((r & 0xFFu) << 16) | ((g & 0xFFu) << 8) | (b & 0xFFu);
}
constexpr unsigned RedOf(Color c) { return (c >> 16) & 0xFFu; }
constexpr unsigned GreenOf(Color c) { return (c >> 8) & 0xFFu; }
constexpr unsigned BlueOf(Color c) { return c & 0xFFu; }

// Edges left and top inclusive, right and bottom exclusive.
struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
  bool operator==(const Rect&) const = default;
};

struct Point {
  int x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

class Image {
 public:
  Image() = default;
  Image(int width, int height, Color fill = 0);

  int Width() const { return width_; }
  int Height() const { return height_; }
  bool Empty() const { return width_ == 0 || height_ == 0; }
  Color Pixel(int x, int y) const { return pixels_[Index(x, y)]; }
  void SetPixel(int x, int y, Color c) { pixels_[Index(x, y)] = c & 0xFFFFFFu; }
  void Fill(Color c);
  // Rows of Width() pixels, Stride() bytes apart, each pixel one 32-bit
  // 0x00RRGGBB value in the machine's byte order.
  std::uint32_t* Data() { return pixels_.data(); }
  const std::uint32_t* Data() const { return pixels_.data(); }
  int Stride() const { return width_ * 4; }
  // Clears the unused top byte of every pixel in the rectangle (clipped).
  void NormalizeArea(const Rect& area);
  bool operator==(const Image&) const = default;

 private:
  std::size_t Index(int x, int y) const {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x);
  }
  int width_ = 0;
  int height_ = 0;
  std::vector<std::uint32_t> pixels_;
};

// Copies the w x h block at (sx, sy) of src to (dx, dy) of dst; the block is
// clipped to both images. A narrower w gives the partial-width copy.
void CopyImage(Image& dst, int dx, int dy, int w, int h, const Image& src, int sx, int sy);

// Like CopyImage, but source pixels of exactly `key` leave dst unchanged.
void CopyImageKeyed(Image& dst, int dx, int dy, int w, int h, const Image& src, int sx, int sy, Color key);

// A copy of the w x h block at (x, y); parts outside the image are black.
Image CropImage(const Image& src, int x, int y, int w, int h);

// The keyboard focus ring: a white line along the rectangle's edge and a
// black one inside it, so that it shows on any skin; clipped to the image.
void DrawFocusRing(Image& image, const Rect& rect);

}  // namespace kvdl::platform
