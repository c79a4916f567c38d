#pragma once
// Fixed-size digests from OpenSSL.
#include <array>
#include <cstdint>
#include <string_view>

namespace kvdl::platform {

// SHA-1 of the bytes; false only when the library fails.
bool Sha1(std::string_view bytes, std::array<std::uint8_t, 20>& digest);

}  // namespace kvdl::platform
