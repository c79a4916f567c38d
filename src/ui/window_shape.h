#pragma once
// Window outlines cut from the skin's images, for any window of the program:
// the main window's from its background, the floating window's from its face.
#include "platform/image.h"
#include "platform/region.h"
#include "platform/window.h"

namespace kvdl {

// The window outline of an image: one rectangle per horizontal run of
// pixels that are not `key`, unioned row by row.
platform::Region ShapeRegionFromBitmap(const platform::Image& image, platform::Color key);

// Sets the window's shape to the image's pixels that are not kShapeKey and raises it.
void ShapeWindowFromBitmap(platform::Window& window, const platform::Image& image);

// The floating window's look: pixels of kLayeredKey in `face` are cut away,
// the rest shows at kLayeredOpacity (where a compositor blends).
void MakeLayered(platform::Window& window, const platform::Image& face);

}  // namespace kvdl
