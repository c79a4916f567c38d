// UTF-8 <-> wide text for the engine module and the fake module. wchar_t is
// UTF-32 on Linux; invalid input becomes U+FFFD.
#pragma once

#include <cstdint>
#include <string>

namespace dlbt {

inline std::string WideToUtf8(const wchar_t* w) {
  std::string out;
  if (!w) return out;
  for (; *w; ++w) {
    auto c = static_cast<std::uint32_t>(*w);
    // UTF-8 has no form for surrogates or for values above 0x10FFFF, so they are replaced before
    // the length is chosen.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      // U+00E9 gives C3 A9: its top bits, 3, go into the lead byte and its low six, 0x29, into the
      // next.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

inline std::wstring Utf8ToWide(const std::string& s) {
  std::wstring out;
  for (size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    std::uint32_t c;
    size_t extra;
    if (b < 0x80) { c = b; extra = 0; }
    else if ((b & 0xE0) == 0xC0) { c = b & 0x1F; extra = 1; }
    else if ((b & 0xF0) == 0xE0) { c = b & 0x0F; extra = 2; }
    else if ((b & 0xF8) == 0xF0) { c = b & 0x07; extra = 3; }
    else { out += L'\xFFFD'; ++i; continue; }
    // The last byte needed is at i + extra, so past this test the loop below stays inside s.
    if (i + extra >= s.size() && extra > 0) {  // truncated sequence
      out += L'\xFFFD';
      break;
    }
    bool ok = true;
    for (size_t k = 1; k <= extra; ++k) {
      auto n = static_cast<unsigned char>(s[i + k]);
      if ((n & 0xC0) != 0x80) { ok = false; break; }
      // Each byte adds six bits: E2 82 AC takes c through 0x2, 0x82 and 0x20AC.
      c = (c << 6) | (n & 0x3F);
    }
    // Only the lead byte is skipped, so the bytes after it are read again as possible starts: C3
    // 41 gives U+FFFD, then A.
    if (!ok) { out += L'\xFFFD'; ++i; continue; }
    out += static_cast<wchar_t>(c);
    i += extra + 1;
  }
  return out;
}

}  // namespace dlbt
