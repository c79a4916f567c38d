/*
 * Escapes a value byte by byte.
 */
#include "report/query_encoding.h"

#include "util/text.h"

namespace kvdl {

namespace {

bool PassesUnchanged(unsigned char byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
         byte == '-' || byte == '.' || byte == '_' || byte == '~' || byte == ';';
}

}  // namespace

std::wstring EncodeQueryValue(std::wstring_view value) {
  static const wchar_t kHex[] = L"0123456789ABCDEF";
  std::wstring encoded;
  for (const char c : ToUtf8(value)) {
    // Unsigned, because a byte from 0x80 up can be negative as a char and would index before kHex.
    const auto byte = static_cast<unsigned char>(c);
    if (PassesUnchanged(byte)) {
      encoded += static_cast<wchar_t>(byte);
    } else {
      // High half first: a blank, 0x20, becomes %20; U+00E9, bytes C3 A9, becomes %C3%A9.
      encoded += L'%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0x0F];
    }
  }
  return encoded;
}

}  // namespace kvdl
