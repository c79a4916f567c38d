// The raster layer: block copies, bitmap decoding and text drawing.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "platform/bmp.h"
#include "platform/image.h"
#include "platform/text.h"

using kvdl::platform::Color;
using kvdl::platform::Image;
using kvdl::platform::Rect;
using kvdl::platform::Rgb;

namespace {

// A small image whose every pixel differs: colour = (x, y, 7).
Image Numbered(int w, int h) {
  // Blue is 7 throughout, so no pixel equals a destination filled with 0, not even the one at (0,
  // 0).
  Image img(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.SetPixel(x, y, Rgb(static_cast<unsigned>(x), static_cast<unsigned>(y), 7));
  return img;
}

// An uncompressed bitmap file built by hand.
std::vector<std::uint8_t> BmpFile(int w, int h, int bits, bool topDown, const std::vector<Color>& topDownPixels) {
  const int bpp = bits / 8;
  // Rows are padded to a multiple of four bytes: 3 pixels of 24 bits take 9 bytes and occupy 12.
  const int rowSize = (w * bpp + 3) & ~3;
  // 54 is the 14-byte file header plus the 40-byte info header. The zero fill also supplies the
  // padding, the compression field and the fourth byte of 32-bit pixels.
  std::vector<std::uint8_t> f(54 + static_cast<std::size_t>(rowSize) * h, 0);
  // memcpy, since offsets such as 2 and 10 are not aligned for a 32-bit store. The bytes land in
  // the machine's own order, so the file is right on little-endian systems, as the format wants.
  auto put32 = [&](std::size_t at, std::uint32_t v) { std::memcpy(&f[at], &v, 4); };
  f[0] = 'B';
  f[1] = 'M';
  put32(2, static_cast<std::uint32_t>(f.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<std::uint32_t>(w));
  // A negative height marks a file whose first row is the top one.
  put32(22, static_cast<std::uint32_t>(topDown ? -h : h));
  f[26] = 1;
  f[28] = static_cast<std::uint8_t>(bits);
  for (int y = 0; y < h; ++y) {
    // Bottom-up files hold the last picture row first: with h = 2, picture row 0 goes to file row
    // 1.
    const int fileRow = topDown ? y : h - 1 - y;
    for (int x = 0; x < w; ++x) {
      const Color c = topDownPixels[static_cast<std::size_t>(y * w + x)];
      std::uint8_t* p = &f[54 + static_cast<std::size_t>(fileRow) * rowSize + static_cast<std::size_t>(x) * bpp];
      // The format stores blue first, then green, then red.
      p[0] = static_cast<std::uint8_t>(kvdl::platform::BlueOf(c));
      p[1] = static_cast<std::uint8_t>(kvdl::platform::GreenOf(c));
      p[2] = static_cast<std::uint8_t>(kvdl::platform::RedOf(c));
    }
  }
  return f;
}

// Walks the size of a, so b must be at least as large.
bool SameOutside(const Image& a, const Image& b, const Rect& box) {
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x)
      if (!box.Contains(x, y) && a.Pixel(x, y) != b.Pixel(x, y)) return false;
  return true;
}

// Smallest rectangle around the pixels that differ from `paper`.
Rect InkBounds(const Image& img, Color paper) {
  // Starts inside out, so the first differing pixel sets all four sides. An image without ink
  // returns these start values, {width, height, -1, -1}, which callers can compare against.
  Rect ink{img.Width(), img.Height(), -1, -1};
  for (int y = 0; y < img.Height(); ++y)
    for (int x = 0; x < img.Width(); ++x)
      if (img.Pixel(x, y) != paper) {
        ink.left = std::min(ink.left, x);
        ink.top = std::min(ink.top, y);
        // Right and bottom are exclusive: ink in column 39 alone gives left 39 and right 40.
        ink.right = std::max(ink.right, x + 1);
        ink.bottom = std::max(ink.bottom, y + 1);
      }
  return ink;
}

}  // namespace

TEST(RasterCopy, CopiesBlockClippedToBothImages) {
  const Image src = Numbered(10, 6);
  Image dst(8, 8, Rgb(1, 1, 1));
  // Starts left of the destination and runs past the source's bottom.
  kvdl::platform::CopyImage(dst, -2, 5, 6, 5, src, 3, 2);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      // The block covers columns -2 to 3 and rows 5 to 9 of the destination, of which columns 0 to
      // 3 and rows 5 to 7 exist.
      const bool copied = x < 4 && y >= 5 && y < 8 && (y - 5 + 2) < 6;
      // Clipping on the left must move the source start as well. Destination (0, 5) is the block's
      // third column, so it shows source (5, 2), not (3, 2).
      const Color want = copied ? src.Pixel(x + 2 + 3, y - 5 + 2) : Rgb(1, 1, 1);
      EXPECT_EQ(dst.Pixel(x, y), want) << x << "," << y;
    }
}

TEST(RasterCopy, PartialWidthCopiesOnlyLeadingColumns) {
  const Image src = Numbered(20, 3);
  Image dst(20, 3, 0);
  kvdl::platform::CopyImage(dst, 0, 0, 7, 3, src, 0, 0);
  for (int x = 0; x < 20; ++x) EXPECT_EQ(dst.Pixel(x, 1), x < 7 ? src.Pixel(x, 1) : 0u) << x;
}

TEST(RasterCopy, KeyedCopyLeavesKeyPixelsOfDestination) {
  const Color key = Rgb(170, 137, 85);
  Image src(3, 1);
  src.SetPixel(0, 0, Rgb(1, 2, 3));
  src.SetPixel(1, 0, key);
  // The key has to match exactly; a tolerance would lose this pixel.
  src.SetPixel(2, 0, Rgb(170, 137, 86));  // one step off the key is copied
  Image dst(3, 1, Rgb(9, 9, 9));
  kvdl::platform::CopyImageKeyed(dst, 0, 0, 3, 1, src, 0, 0, key);
  EXPECT_EQ(dst.Pixel(0, 0), Rgb(1, 2, 3));
  EXPECT_EQ(dst.Pixel(1, 0), Rgb(9, 9, 9));
  EXPECT_EQ(dst.Pixel(2, 0), Rgb(170, 137, 86));
}

TEST(RasterFocusRing, WalksOnlyTheVisiblePartOfAnyRectangle) {
  // The widest rectangle an int allows: its edges lie outside, nothing is drawn.
  Image whole(40, 30, Rgb(9, 9, 9));
  // Right minus left does not fit in an int here, so the drawing must clip the edges before it
  // computes sizes or loops along them.
  DrawFocusRing(whole, Rect{INT_MIN, INT_MIN, INT_MAX, INT_MAX});
  EXPECT_EQ(InkBounds(whole, Rgb(9, 9, 9)), (Rect{40, 30, -1, -1}));
  // Left and top edges inside, the others far outside: only those two show.
  Image part(40, 30, Rgb(9, 9, 9));
  // The right and bottom edges lie about a billion pixels away; the visible parts of the left and
  // top edges still reach the image border at 40 and 30.
  DrawFocusRing(part, Rect{5, 6, 1 << 30, 1 << 30});
  EXPECT_EQ(InkBounds(part, Rgb(9, 9, 9)), (Rect{5, 6, 40, 30}));
  // Row 20 crosses the left edge, which is two pixels thick: white outside, black inside, then
  // untouched paper.
  EXPECT_EQ(part.Pixel(5, 20), Rgb(255, 255, 255));
  EXPECT_EQ(part.Pixel(6, 20), Rgb(0, 0, 0));
  EXPECT_EQ(part.Pixel(7, 20), Rgb(9, 9, 9));
}

TEST(BmpDecode, ReadsRowOrderPaddingAndDepths) {
  // Six different colours in two rows of three, so a swapped row, column or colour channel shows
  // up.
  const std::vector<Color> px = {Rgb(255, 0, 0), Rgb(0, 255, 0), Rgb(0, 0, 255),
                                 Rgb(1, 2, 3),   Rgb(4, 5, 6),   Rgb(7, 8, 9)};
  struct Case {
    int bits;
    bool topDown;
  };
  // 3 pixels of 24 bits need one padding byte per row.
  for (const Case c : {Case{24, false}, Case{24, true}, Case{32, false}}) {
    Image img;
    ASSERT_TRUE(kvdl::platform::DecodeBmp(BmpFile(3, 2, c.bits, c.topDown, px), img)) << c.bits << c.topDown;
    ASSERT_EQ(img.Width(), 3);
    ASSERT_EQ(img.Height(), 2);
    // Index 4 is column 1 of row 1, which holds Rgb(4, 5, 6).
    for (int i = 0; i < 6; ++i) EXPECT_EQ(img.Pixel(i % 3, i / 3), px[static_cast<std::size_t>(i)]) << i;
  }
}

TEST(BmpDecode, RejectsWhatIsNotAnUncompressedBitmap) {
  const std::vector<Color> px(4, Rgb(1, 1, 1));
  auto truncated = BmpFile(2, 2, 24, false, px);
  // A 2 by 2 file has two rows of 8 bytes, 70 bytes in total. The byte cut off is mere padding,
  // yet the file must still be refused.
  truncated.resize(truncated.size() - 1);
  auto eightBit = BmpFile(2, 2, 24, false, px);
  eightBit[28] = 8;
  auto compressed = BmpFile(2, 2, 24, false, px);
  // Byte 30 starts the compression field, where 0 means uncompressed.
  compressed[30] = 1;
  auto notBmp = BmpFile(2, 2, 24, false, px);
  notBmp[0] = 'X';
  for (const auto& bytes : {truncated, eightBit, compressed, notBmp, std::vector<std::uint8_t>{}}) {
    // A failed decode must leave the caller's image as it was, which the marked pixel shows.
    Image img(1, 1, Rgb(5, 5, 5));
    EXPECT_FALSE(kvdl::platform::DecodeBmp(bytes, img));
    EXPECT_EQ(img.Pixel(0, 0), Rgb(5, 5, 5));
  }
}

TEST(TextDrawing, ArialResolvesToARealFace) {
  const kvdl::platform::Font font("Arial", 14, false, false);
  const std::string family = font.ResolvedFamily();
  EXPECT_TRUE(family == "Arial" || family == "Liberation Sans") << family;
}

TEST(TextDrawing, StaysInsideItsBoxOnOneLineAndIsCutAtTheRightEdge) {
  const kvdl::platform::Font font("Arial", 14, false, false);
  const Color paper = Rgb(20, 30, 40);
  Image img(200, 60, paper);
  // A copy taken before drawing, to compare the area outside the box with afterwards.
  const Image before = img;
  const Rect box{10, 20, 90, 38};
  kvdl::platform::DrawText(img, font, Rgb(255, 255, 253), L"A long line that is wider than its box\nsecond",
                     box, kvdl::platform::TextAlign::Left);
  EXPECT_TRUE(SameOutside(img, before, box));
  const Rect ink = InkBounds(img, paper);
  EXPECT_LE(ink.left, box.left + 2);
  // Ink in the last column of the box shows that the text ran on to the edge; SameOutside has
  // already shown that it went no further.
  EXPECT_EQ(ink.right, box.right);  // cut at the edge, not wrapped
  // vertically centred: the ink's middle lies near the box's middle
  EXPECT_NEAR((ink.top + ink.bottom) / 2.0, (box.top + box.bottom) / 2.0, 3.0);
  // Blending must leave the top byte of a colour at zero. Colours are compared as whole numbers,
  // so a stray bit there would make equal colours differ.
  for (int y = 0; y < img.Height(); ++y)
    for (int x = 0; x < img.Width(); ++x) EXPECT_EQ(img.Pixel(x, y) >> 24, 0u);
}

TEST(TextDrawing, CentresAndDrawsAmpersandAsItself) {
  const kvdl::platform::Font font("Arial", 13, true, true);
  const Color paper = Rgb(0, 0, 0);
  Image img(100, 20, paper);
  kvdl::platform::DrawText(img, font, Rgb(255, 196, 0), L"&", {0, 0, 100, 20}, kvdl::platform::TextAlign::Center);
  const Rect ink = InkBounds(img, paper);
  // Without ink, InkBounds returns its start values and the centre computed below would mean
  // nothing, hence the ASSERT.
  ASSERT_GT(ink.Width(), 0) << "an ampersand must not vanish as a prefix";
  EXPECT_NEAR((ink.left + ink.right) / 2.0, 50.0, 4.0);
}
