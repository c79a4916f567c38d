/*
 * Finds images by folder name and number in the table generated at build time and decodes them as
 * BMP. Bitmaps, icons and cursors share that path; a cursor also gets a hot spot worked out from
 * its pixels.
 */
#include "platform/resources.h"

#include "platform/bmp.h"

// Generated at build time from the files in res/: defines kEmbeddedResources.
#include "embedded_resources.inc"

namespace kvdl::platform {

namespace {

const char* TypeFolder(ResourceType type) {
  switch (type) {
    case ResourceType::Bitmap: return "bitmap";
    case ResourceType::Icon: return "icon";
    case ResourceType::Cursor: return "cursor";
  }
  return "";
}

Image DecodeResource(ResourceType type, int id) {
  Image image;
  DecodeBmp(FindResource(type, id), image);
  return image;
}

}  // namespace

std::span<const std::uint8_t> FindResource(ResourceType type, int id) {
  // As a string_view, the comparison below is by characters, not by pointer.
  const std::string_view folder = TypeFolder(type);
  for (const EmbeddedResource& r : kEmbeddedResources)
    if (r.id == id && folder == r.folder) return {r.data, r.size};
  return {};
}

Image LoadBitmapResource(int id) { return DecodeResource(ResourceType::Bitmap, id); }

Image LoadIconResource(int id) { return DecodeResource(ResourceType::Icon, id); }

Cursor LoadCursorResource(int id) {
  Image image = DecodeResource(ResourceType::Cursor, id);
  if (image.Empty()) return nullptr;
  auto cursor = std::make_shared<CursorImage>();
  // If row 0 is all key colour and row 1 first differs at x = 3, the hot spot is (3, 1).
  for (int y = 0; y < image.Height(); ++y) {
    bool found = false;
    for (int x = 0; x < image.Width() && !found; ++x)
      if (image.Pixel(x, y) != kIconTransparentKey) {
        cursor->hotSpot = {x, y};
        found = true;
      }
    if (found) break;
  }
  // Moved only now, because the scan above still reads it.
  cursor->image = std::move(image);
  return cursor;
}

}  // namespace kvdl::platform
