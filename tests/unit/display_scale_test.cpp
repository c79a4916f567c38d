// The skin scaled to the screen's DPI in whole pixels: each skin pixel a
// square, the outline and the pointer mapped the same way.
#include <gtest/gtest.h>

#include "platform/display_scale.h"

using kvdl::platform::Image;
using kvdl::platform::Rect;
using kvdl::platform::Region;
using kvdl::platform::Rgb;

namespace kp = kvdl::platform;

TEST(DisplayScale, WholeStepNearestToTheDpi) {
  const struct {
    unsigned dpi;
    int scale;
  } cases[] = {{0, 1}, {72, 1}, {96, 1}, {120, 1}, {143, 1}, {144, 2}, {168, 2}, {192, 2}, {240, 3}, {288, 3},
               {384, 4}};
  for (const auto& c : cases) EXPECT_EQ(kp::ScaleForDpi(c.dpi), c.scale) << c.dpi;
}

TEST(DisplayScale, ImagePixelsBecomeSquares) {
  Image image(3, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) image.SetPixel(x, y, Rgb(static_cast<unsigned>(x), static_cast<unsigned>(y), 9));
  EXPECT_EQ(kp::ScaleImage(image, 1), image);
  for (int factor : {2, 3}) {
    const Image scaled = kp::ScaleImage(image, factor);
    ASSERT_EQ(scaled.Width(), 3 * factor);
    ASSERT_EQ(scaled.Height(), 2 * factor);
    for (int y = 0; y < scaled.Height(); ++y)
      for (int x = 0; x < scaled.Width(); ++x)
        ASSERT_EQ(scaled.Pixel(x, y), image.Pixel(x / factor, y / factor)) << factor << " at " << x << "," << y;
  }
}

// Whatever screen pixel the pointer is on, the skin pixel it maps back to
// is inside the skin's outline exactly when the screen pixel is inside the
// scaled outline: clicks land where the skin was drawn, also off the window.
TEST(DisplayScale, OutlineAndPointerAgree) {
  Region outline;
  outline.Union({1, 0, 4, 1});
  outline.Union({0, 1, 2, 3});
  outline.Union({3, 2, 5, 3});
  for (int factor : {1, 2, 3}) {
    const Region scaled = kp::ScaleRegion(outline, factor);
    EXPECT_EQ(scaled.Bounds(), kp::ScaleRect(outline.Bounds(), factor));
    for (int y = -2 * factor; y < 5 * factor; ++y)
      for (int x = -2 * factor; x < 7 * factor; ++x)
        ASSERT_EQ(scaled.Contains(x, y),
                  outline.Contains(kp::UnscaleCoordinate(x, factor), kp::UnscaleCoordinate(y, factor)))
            << factor << " at " << x << "," << y;
  }
  EXPECT_EQ(kp::UnscaleCoordinate(-1, 2), -1);
  EXPECT_EQ(kp::UnscaleCoordinate(-2, 2), -1);
  EXPECT_EQ(kp::UnscaleCoordinate(-3, 2), -2);
}
