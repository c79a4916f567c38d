/*
 * Checks the headers and the data size before reading a pixel, then copies the rows into an Image
 * from top to bottom. The two readers build little-endian values byte by byte, so alignment and
 * host byte order do not matter. They check no bounds themselves and rely on DecodeBmp having made
 * sure that both headers are present.
 */
#include "platform/bmp.h"

#include <cstdlib>

namespace kvdl::platform {

namespace {

std::uint32_t ReadU32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::uint16_t ReadU16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kInfoHeaderSize = 40;
constexpr std::uint32_t kUncompressed = 0;
constexpr std::uint32_t kBitFields = 3;
constexpr int kMaxSide = 16384;

}  // namespace

bool DecodeBmp(std::span<const std::uint8_t> bytes, Image& out) {
  if (bytes.size() < kFileHeaderSize + kInfoHeaderSize || bytes[0] != 'B' || bytes[1] != 'M') return false;
  const std::uint32_t dataOffset = ReadU32(bytes, 10);
  const std::uint32_t headerSize = ReadU32(bytes, 14);
  if (headerSize < kInfoHeaderSize) return false;
  const auto width = static_cast<std::int32_t>(ReadU32(bytes, 18));
  const auto rawHeight = static_cast<std::int32_t>(ReadU32(bytes, 22));
  const std::uint16_t bits = ReadU16(bytes, 28);
  const std::uint32_t compression = ReadU32(bytes, 30);
  const bool topDown = rawHeight < 0;
  const int height = topDown ? -rawHeight : rawHeight;
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return false;
  if (bits != 24 && bits != 32) return false;
  if (compression != kUncompressed && !(bits == 32 && compression == kBitFields)) return false;

  const std::size_t bytesPerPixel = bits / 8;
  // Rows are padded to a multiple of 4 bytes: 5 pixels at 24 bits take 15 bytes, plus 3 is 18,
  // masked down to 16.
  const std::size_t rowSize = (static_cast<std::size_t>(width) * bytesPerPixel + 3) & ~std::size_t{3};
  // The offset is checked first so the subtraction cannot wrap. With 16-byte rows and 50 bytes
  // left, 3 whole rows fit, so a height of 4 is refused.
  if (dataOffset > bytes.size() || (bytes.size() - dataOffset) / rowSize < static_cast<std::size_t>(height))
    return false;

  Image image(width, height);
  for (int y = 0; y < height; ++y) {
    // Bottom-up files store the lowest row first: at height 4, y 0 reads file row 3 and y 3 reads
    // row 0.
    const int fileRow = topDown ? y : height - 1 - y;
    std::size_t at = dataOffset + static_cast<std::size_t>(fileRow) * rowSize;
    // Pixels are stored blue, green, red; at 32 bits the fourth byte is stepped over.
    for (int x = 0; x < width; ++x, at += bytesPerPixel)
      image.SetPixel(x, y, Rgb(bytes[at + 2], bytes[at + 1], bytes[at]));
  }
  out = std::move(image);
  return true;
}

}  // namespace kvdl::platform
