#include "util/page_signature.h"

#include <algorithm>
#include <array>

namespace kvdl::page_signature {

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// `text` without one line end (CR LF, LF or CR) at its end.
std::string_view WithoutLineEnd(std::string_view text) {
  // Tested first: dropping only the LF of "a\r\n" would leave the CR, and PopLine would then find
  // an empty last line.
  if (text.ends_with(kLineEnd)) return text.substr(0, text.size() - 2);
  if (!text.empty() && IsLineEnd(text.back())) return text.substr(0, text.size() - 1);
  return text;
}

// The last line of `text` (its line end dropped first); `text` keeps what
// comes before that line, its line end included.
std::string_view PopLine(std::string_view& text) {
  text = WithoutLineEnd(text);
  std::size_t start = text.size();
  while (start > 0 && !IsLineEnd(text[start - 1])) --start;
  const std::string_view line = text.substr(start);
  text = text.substr(0, start);
  return line;
}

// A time: 1 to 18 decimal digits.
std::optional<std::int64_t> Time(std::string_view line, std::string_view key) {
  if (!line.starts_with(key)) return std::nullopt;
  const std::string_view digits = line.substr(key.size());
  // 18 nines still fit in 64 signed bits, so the sum below cannot overflow. Signs and blanks are
  // refused as non-digits.
  if (digits.empty() || digits.size() > 18) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::optional<SignedPage> Refuse(std::string& problem, std::string text) {
  problem = std::move(text);
  return std::nullopt;
}

}  // namespace

std::optional<SignedPage> ReadSignedPage(std::string_view page, std::string& problem) {
  SignedPage signedPage;
  std::string_view rest = page;
  const std::string_view value = PopLine(rest);
  if (!value.starts_with(kValueKey)) return Refuse(problem, "the page is not signed (it does not end with a signature)");
  signedPage.signedBytes = rest;
  const auto signature = DecodeBase64(value.substr(kValueKey.size()));
  if (!signature) return Refuse(problem, "the page's signature value is not base64");
  signedPage.signature = *signature;
  const auto expires = Time(PopLine(rest), kExpiresKey);
  const auto issued = Time(PopLine(rest), kIssuedKey);
  const std::string_view nameLine = PopLine(rest);
  if (expires && issued && nameLine == kSection) {
    return Refuse(problem, "the page's signature names no page (signed by an older dlbt-sign); sign it again");
  }
  if (!expires || !issued || !nameLine.starts_with(kPageKey) || PopLine(rest) != kSection) {
    return Refuse(problem, "the page's last section is not a signature section (page, issued, expires, value)");
  }
  signedPage.name = nameLine.substr(kPageKey.size());
  if (!IsPageName(signedPage.name)) {
    return Refuse(problem, "the page's name in its signature is not 1 to " + std::to_string(kMaxPageNameLength) +
                               " visible ASCII characters");
  }
  signedPage.content = rest;
  signedPage.issued = *issued;
  signedPage.expires = *expires;
  return signedPage;
}

std::string_view Unsigned(std::string_view page) {
  // From the last line, up to the section's header: only the section's own
  // lines, in this layout or an older one without the page's name.
  std::string_view rest = page;
  while (!rest.empty()) {
    const std::string_view line = PopLine(rest);
    if (line == kSection) return rest;
    if (!line.starts_with(kPageKey) && !line.starts_with(kIssuedKey) && !line.starts_with(kExpiresKey) &&
        !line.starts_with(kValueKey)) {
      break;
    }
  }
  return page;
}

bool IsPageName(std::string_view name) {
  return !name.empty() && name.size() <= kMaxPageNameLength &&
         std::all_of(name.begin(), name.end(), [](char c) { return c > ' ' && c <= '~'; });
}

std::string SignedBytes(std::string_view content, std::string_view name, std::int64_t issued,
                        std::int64_t expires) {
  std::string bytes(content);
  if (!bytes.empty() && !IsLineEnd(bytes.back())) bytes += kLineEnd;
  bytes += std::string(kSection) + std::string(kLineEnd);
  bytes += std::string(kPageKey) + std::string(name) + std::string(kLineEnd);
  bytes += std::string(kIssuedKey) + std::to_string(issued) + std::string(kLineEnd);
  bytes += std::string(kExpiresKey) + std::to_string(expires) + std::string(kLineEnd);
  return bytes;
}

std::string EncodeBase64(std::string_view bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t group = 0;
    for (std::size_t j = 0; j < 3; ++j) {
      group = (group << 8) | (j < n ? static_cast<unsigned char>(bytes[i + j]) : 0u);
    }
    // n input bytes give n + 1 characters, and '=' fills the rest. The single byte "M" (0x4D)
    // makes the group 0x4D0000, whose top two six-bit parts are 19 and 16: "TQ==".
    for (std::size_t j = 0; j < 4; ++j) out += j <= n ? kAlphabet[(group >> (18 - 6 * j)) & 0x3F] : '=';
  }
  return out;
}

std::optional<std::string> DecodeBase64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < text.size(); i += 4) {
    std::uint32_t group = 0;
    std::size_t padding = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      const char c = text[i + j];
      std::size_t index = 0;
      // Padding counts only in the last two places of the last group, and nothing but '=' may
      // follow it: "TQ=A" is refused. `index` stays 0 here, so padding adds zero bits.
      if (c == '=' && i + 4 == text.size() && j >= 2) {
        ++padding;
      } else if (padding != 0 || (index = kAlphabet.find(c)) == std::string_view::npos) {
        return std::nullopt;
      }
      group = (group << 6) | static_cast<std::uint32_t>(index);
    }
    const std::array<char, 3> decoded{static_cast<char>(group >> 16), static_cast<char>(group >> 8),
                                      static_cast<char>(group)};
    // Each '=' stands for one byte that was not there: "TQ==" has padding 2, so only 0x4D is kept.
    out.append(decoded.data(), 3 - padding);
  }
  return out;
}

}  // namespace kvdl::page_signature
