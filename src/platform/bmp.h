#pragma once
// Decoding of uncompressed Windows bitmap files (24 or 32 bits per pixel,
// bottom-up or top-down rows).
#include <cstdint>
#include <span>

#include "platform/image.h"

namespace kvdl::platform {

// False, leaving `out` untouched, when the bytes are not such a bitmap.
bool DecodeBmp(std::span<const std::uint8_t> bytes, Image& out);

}  // namespace kvdl::platform
