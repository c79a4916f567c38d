/*
 * Builds file names from a SHA-1 digest, written with letters and digits only.
 */
#include "config/name_hash.h"

#include <array>

#include "platform/digest.h"
#include "util/text.h"

namespace kvdl {

namespace {
bool IsAsciiAlnum(std::uint8_t b) {
  return (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
}
}  // namespace

std::string NameHash(const std::wstring& text) {
  if (text.empty()) return "0";
  std::array<std::uint8_t, 20> digest{};
  if (!platform::Sha1(ToUtf8(text), digest)) return "0";
  return EncodeNameBytes(digest.data(), digest.size());
}

// Bytes 0x41 0x0A give "A0A". The text cannot be decoded again: 0x30 0x41 and 0x0A both give "0A".
std::string EncodeNameBytes(const unsigned char* bytes, size_t count) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string name;
  for (size_t i = 0; i < count; ++i) {
    const std::uint8_t b = bytes[i];
    if (IsAsciiAlnum(b)) {
      name += static_cast<char>(b);
    } else {
      name += kHex[b >> 4];
      name += kHex[b & 0x0F];
    }
  }
  return name;
}

// The suffix keeps the hashed text non-empty even for an empty agentName. No separator is added,
// so tempFolder must end with one.
std::wstring SessionFilePath(const std::wstring& tempFolder, const std::wstring& agentName) {
  return tempFolder + WidenBytes(NameHash(agentName + L"kv1111")) + L".tmp";
}

}  // namespace kvdl
