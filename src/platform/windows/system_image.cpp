/*
 * Copies an image's pixels into a GDI bitmap, and builds icons by rewriting that copy in place, so
 * the source image keeps its pixels.
 */
#include "platform/windows/system_image.h"

#include <cstring>

#include "platform/resources.h"

namespace kvdl::platform {

HBITMAP DibSectionFromImage(const Image& image, std::uint32_t** bits) {
  if (image.Empty()) return nullptr;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = image.Width();
  info.bmiHeader.biHeight = -image.Height();  // top-down, as our rows are
  info.bmiHeader.biPlanes = 1;
  // A 32-bit DIB row is Width() * 4 bytes with no padding; the single memcpy below relies on
  // Stride() matching that.
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* pixels = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
  if (!bitmap) return nullptr;
  // 0x00RRGGBB words are the DIB's blue, green, red, unused bytes.
  std::memcpy(pixels, image.Data(), static_cast<size_t>(image.Stride()) * image.Height());
  // This memory belongs to the bitmap and goes with its DeleteObject.
  if (bits) *bits = static_cast<std::uint32_t*>(pixels);
  return bitmap;
}

HICON IconFromImage(const Image& image, bool cursor, Point hotSpot) {
  std::uint32_t* bits = nullptr;
  HBITMAP colour = DibSectionFromImage(image, &bits);
  if (!colour) return nullptr;
  // The alpha channel carries the transparency; the mask is unused with it.
  const int count = image.Width() * image.Height();
  // The key is compared before alpha is set: 0x00102030 becomes 0xFF102030, a key pixel becomes 0.
  for (int i = 0; i < count; ++i) bits[i] = bits[i] == kIconTransparentKey ? 0 : (bits[i] | 0xFF000000u);
  HBITMAP mask = CreateBitmap(image.Width(), image.Height(), 1, 1, nullptr);
  ICONINFO info{};
  // Windows ignores the hot spot when fIcon is TRUE.
  info.fIcon = cursor ? FALSE : TRUE;
  info.xHotspot = static_cast<DWORD>(hotSpot.x);
  info.yHotspot = static_cast<DWORD>(hotSpot.y);
  info.hbmMask = mask;
  info.hbmColor = colour;
  HICON icon = CreateIconIndirect(&info);
  // CreateIconIndirect copies both bitmaps, so they are deleted whether or not it succeeded.
  DeleteObject(mask);
  DeleteObject(colour);
  return icon;
}

}  // namespace kvdl::platform
