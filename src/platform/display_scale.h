#pragma once
// The skin's pixels on a screen set to a larger size: every skin pixel
// becomes a square of whole screen pixels, so bitmaps, outlines and text
// stay sharp-edged (200 % is exactly 2x). Pure.
#include "platform/image.h"
#include "platform/region.h"

namespace kvdl::platform {

// The screen's DPI at 100 %.
inline constexpr unsigned kBaseDpi = 96;

// The nearest whole step to dpi / 96, at least 1: 150 % gives 2 (a window
// a third too large reads better than one a third too small, and 1x would
// leave it as small as at 100 %), 125 % gives 1. A DPI of 0 (unknown) gives 1.
int ScaleForDpi(unsigned dpi);

// Every pixel of `image` as a factor x factor square.
Image ScaleImage(const Image& image, int factor);

// Skin coordinates to screen pixels and back (rounding down, also for
// points left or above the window).
Rect ScaleRect(const Rect& rect, int factor);
Region ScaleRegion(const Region& region, int factor);
int UnscaleCoordinate(int screen, int factor);

}  // namespace kvdl::platform
