/*
 * Checks an address by its scheme, the character after it and then every decoded character. The
 * two narrower checks build on IsWebAddress, so a change to its rules reaches them too.
 */
#include "util/web_address.h"

#include <cctype>

#include "util/text.h"

namespace kvdl {

namespace {

// `prefix` must be lower case, as only `text` is folded.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

}  // namespace

bool IsWebAddress(std::string_view address) {
  std::size_t schemeLength = 0;
  if (StartsWithNoCase(address, "http://")) {
    schemeLength = 7;
  } else if (StartsWithNoCase(address, "https://")) {
    schemeLength = 8;
  } else {
    return false;
  }
  if (address.size() == schemeLength || address[schemeLength] == '/') return false;  // no host
  // No increment: NextUtf8 moves `pos` on, even past an invalid byte.
  for (std::size_t pos = 0; pos < address.size();) {
    const std::optional<char32_t> c = NextUtf8(address, pos);
    if (c && IsUnprintable(*c)) return false;
  }
  return true;
}

bool IsBannerAddress(std::string_view address) { return IsWebAddress(address) || address == "about:blank"; }

bool IsPlainHttpAddress(std::string_view address) {
  return IsWebAddress(address) && StartsWithNoCase(address, "http://");
}

}  // namespace kvdl
