#pragma once
// Images compiled into the program from res/ (bitmap/, icon/, cursor/; each
// file named after its resource number).
#include <cstdint>
#include <memory>
#include <span>

#include "platform/image.h"

namespace kvdl::platform {

enum class ResourceType { Bitmap, Icon, Cursor };

// The file's bytes, or an empty span when no such resource is built in.
std::span<const std::uint8_t> FindResource(ResourceType type, int id);

// A built-in bitmap decoded, or an empty image when missing or unreadable.
Image LoadBitmapResource(int id);

// Pixels of this colour in icon and cursor images are transparent.
inline constexpr Color kIconTransparentKey = Rgb(255, 0, 0);

// A pointer image. Its hot spot is the first opaque pixel of its topmost
// opaque row (the tip of a pointing finger or arrow).
struct CursorImage {
  Image image;
  Point hotSpot;
};
// Null stands for the system's normal arrow.
using Cursor = std::shared_ptr<const CursorImage>;

Cursor LoadCursorResource(int id);
Image LoadIconResource(int id);

}  // namespace kvdl::platform
