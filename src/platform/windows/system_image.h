#pragma once
// Our Image as GDI objects: a 32-bit top-down DIB section with the same
// pixel layout, and icons and cursors whose key-coloured pixels are clear.
#include "platform/image.h"
#include "platform/windows/win32.h"

namespace kvdl::platform {

// A DIB section of the image's size holding a copy of its pixels; `bits`
// receives the section's pixels. Null on failure.
HBITMAP DibSectionFromImage(const Image& image, std::uint32_t** bits = nullptr);

// An icon (or, with `cursor`, a cursor whose hot spot is `hotSpot`) from an
// image whose kIconTransparentKey pixels are transparent. Null on failure;
// the caller destroys it (DestroyIcon).
HICON IconFromImage(const Image& image, bool cursor = false, Point hotSpot = {});

}  // namespace kvdl::platform
