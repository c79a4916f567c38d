/*
 * Converts between wide text, UTF-8 and single bytes, and reads numbers and lists out of wide
 * text. FromUtf8 walks its input through NextUtf8, which either decodes one whole character or
 * steps over one bad byte, so the walk ends on any input. LenientInt32 narrows what LenientInt
 * returns. Bad input yields U+FFFD, zero or a clamped value rather than an error.
 */
#include "util/text.h"

#include <climits>
#include <cwctype>

namespace kvdl {

namespace {
// When false, surrogates are neither joined nor produced: one wide character holds any code point,
// and ToUtf8 turns each surrogate into U+FFFD.
constexpr bool kWideIsUtf16 = sizeof(wchar_t) == 2;
}  // namespace

std::string ToUtf8(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<char32_t>(text[i]);
    // Where wchar_t is 16 bits wide (Windows), a character beyond the BMP
    // is a surrogate pair.
    if (kWideIsUtf16 && c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
      auto low = static_cast<char32_t>(text[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    // A surrogate still here was not joined to a partner, and UTF-8 has no form for it.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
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

std::optional<char32_t> NextUtf8(std::string_view text, std::size_t& pos) {
  const auto b = static_cast<unsigned char>(text[pos]);
  int extra = 0;
  char32_t c = 0;
  char32_t min = 0;
  if (b < 0x80) {
    ++pos;
    return b;
  } else if ((b & 0xE0) == 0xC0) {
    c = b & 0x1F; extra = 1; min = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    c = b & 0x0F; extra = 2; min = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    c = b & 0x07; extra = 3; min = 0x10000;
  } else {
    ++pos;
    return std::nullopt;
  }
  std::size_t j = pos + 1;
  // Checked before the loop, so a character cut off by the end of the text is not read past it.
  bool ok = j + extra <= text.size();
  for (int k = 0; ok && k < extra; ++k, ++j) {
    const auto cb = static_cast<unsigned char>(text[j]);
    if ((cb & 0xC0) != 0x80) ok = false;
    else c = (c << 6) | (cb & 0x3F);
  }
  // min refuses overlong forms: C0 AF decodes to 0x2F, below 0x80. Moving one byte only lets a
  // good character right after a broken lead byte still be read.
  if (!ok || c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++pos;
    return std::nullopt;
  }
  pos = j;
  return c;
}

std::wstring FromUtf8(std::string_view text) {
  std::wstring out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const char32_t c = NextUtf8(text, i).value_or(U'\uFFFD');
    // Where wchar_t is 16 bits wide (Windows), a character beyond the BMP
    // becomes a surrogate pair.
    if (kWideIsUtf16 && c >= 0x10000) {
      out += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<wchar_t>(c);
    }
  }
  return out;
}

bool IsUnprintable(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF || (c >= 0xD800 && c <= 0xDFFF);
}

std::wstring WidenBytes(std::string_view bytes) {
  std::wstring out(bytes.size(), L'\0');
  // Goes through unsigned char, or a byte such as 0xE9 would widen as a negative number where char
  // is signed.
  for (size_t i = 0; i < bytes.size(); ++i) out[i] = static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]));
  return out;
}

// Without a zero byte find gives npos, and substr then takes everything.
std::wstring PageText(std::string_view bytes) { return WidenBytes(bytes.substr(0, bytes.find('\0'))); }

long long LenientInt(std::wstring_view text) {
  size_t i = 0;
  while (i < text.size() && std::iswspace(static_cast<wint_t>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) {
    negative = text[i] == L'-';
    ++i;
  }
  unsigned long long value = 0;
  bool overflow = false;
  for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
    // The bound leaves room for value * 10 + 9, so value cannot wrap; after an overflow it stays
    // put and the flag alone decides the result.
    if (value > (ULLONG_MAX - 9) / 10) overflow = true;
    else value = value * 10 + static_cast<unsigned>(text[i] - L'0');
  }
  if (negative) {
    if (overflow || value > static_cast<unsigned long long>(LLONG_MAX) + 1) return LLONG_MIN;
    // Negated while unsigned, since the magnitude of LLONG_MIN does not fit a signed long long.
    return static_cast<long long>(0 - value);
  }
  if (overflow || value > static_cast<unsigned long long>(LLONG_MAX)) return LLONG_MAX;
  return static_cast<long long>(value);
}

// Empty text gives one empty field, and a separator at the end adds an empty last field.
std::vector<std::wstring> SplitList(std::wstring_view text, wchar_t separator) {
  std::vector<std::wstring> fields;
  size_t start = 0;
  for (;;) {
    size_t end = text.find(separator, start);
    if (end == std::wstring_view::npos) {
      fields.emplace_back(text.substr(start));
      return fields;
    }
    fields.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
}

std::wstring TrimWide(std::wstring_view text) {
  size_t b = 0;
  size_t e = text.size();
  while (b < e && std::iswspace(static_cast<wint_t>(text[b]))) ++b;
  while (e > b && std::iswspace(static_cast<wint_t>(text[e - 1]))) --e;
  return std::wstring(text.substr(b, e - b));
}

}  // namespace kvdl

namespace kvdl {
// Clamps a second time: 3000000000 fits long long and is cut here to 2147483647.
int LenientInt32(std::wstring_view text) {
  long long v = LenientInt(text);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}
}  // namespace kvdl
