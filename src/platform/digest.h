#pragma once
// Fixed-size digests from OpenSSL.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/read_only_file.h"

namespace kvdl::platform {

// SHA-1 of the bytes; false only when the library fails.
bool Sha1(std::string_view bytes, std::array<std::uint8_t, 20>& digest);

// SHA-256 of the bytes as 64 lower-case hex digits; empty when the library fails.
std::string Sha256Hex(std::string_view bytes);
// SHA-256 of an open file's contents from its first byte, as 64 lower-case
// hex digits, read in pieces; empty when the file cannot be read.
std::string Sha256Hex(const ReadOnlyFile& file);
// The same for the file at `path`.
std::string Sha256FileHex(const std::string& path);

}  // namespace kvdl::platform
