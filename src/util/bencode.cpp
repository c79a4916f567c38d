/*
 * Walks bencoded bytes by recursive descent, working on offsets only. Each helper takes the
 * position where a value starts and returns the position just past it, or npos, which callers pass
 * straight up. The public functions start at depth 1 and compare the end with the input's size
 * where nothing may follow. Results are views into the caller's bytes, which must outlive them.
 */
#include "util/bencode.h"

#include <string>

namespace kvdl::bencode {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Digits from `at` up to `end` with no leading zero (a lone "0" is fine);
// the position after them, or npos.
std::size_t CanonicalDigits(std::string_view bytes, std::size_t at) {
  std::size_t end = at;
  while (end < bytes.size() && IsDigit(bytes[end])) ++end;
  // "0" and "10" pass; "01" and an empty run of digits do not.
  if (end == at || (bytes[at] == '0' && end - at > 1)) return std::string_view::npos;
  return end;
}

// The end of the value starting at `at`, or npos when it is malformed.
std::size_t ValueEnd(std::string_view bytes, std::size_t at, int depth);

std::size_t StringEnd(std::string_view bytes, std::size_t at) {
  const std::size_t colon = CanonicalDigits(bytes, at);
  if (colon == std::string_view::npos || colon >= bytes.size() || bytes[colon] != ':') return std::string_view::npos;
  // Compared digit by digit against what is left, so no length overflows.
  const std::size_t left = bytes.size() - colon - 1;
  std::size_t length = 0;
  for (std::size_t i = at; i < colon; ++i) {
    length = length * 10 + static_cast<std::size_t>(bytes[i] - '0');
    // Tested before the next multiplication: with 4 bytes after the colon, a length of 52 is
    // refused at its first digit. For "4:spam" the colon is at 1 and the end is 1 + 1 + 4 = 6.
    if (length > left) return std::string_view::npos;
  }
  return colon + 1 + length;
}

std::size_t IntegerEnd(std::string_view bytes, std::size_t at) {
  std::size_t digits = at + 1;
  if (digits < bytes.size() && bytes[digits] == '-') ++digits;
  const std::size_t end = CanonicalDigits(bytes, digits);
  if (end == std::string_view::npos || end >= bytes.size() || bytes[end] != 'e') return std::string_view::npos;
  // CanonicalDigits has already refused "-01", so a '0' after the sign can only be "-0".
  if (bytes[at + 1] == '-' && bytes[digits] == '0') return std::string_view::npos;  // "-0"
  return end + 1;
}

std::size_t ListEnd(std::string_view bytes, std::size_t at, int depth) {
  std::size_t next = at + 1;
  while (next < bytes.size() && bytes[next] != 'e') {
    next = ValueEnd(bytes, next, depth + 1);
    if (next == std::string_view::npos) return next;
  }
  // The loop also stops when the bytes run out; without the closing 'e' the list is malformed.
  return next < bytes.size() ? next + 1 : std::string_view::npos;
}

// Also hands out the entries when `entries` is given.
std::size_t DictEnd(std::string_view bytes, std::size_t at, int depth, std::vector<Entry>* entries) {
  std::size_t next = at + 1;
  std::optional<std::string_view> lastKey;
  while (next < bytes.size() && bytes[next] != 'e') {
    // Keys go directly to StringEnd, so a key that is not a byte string fails for want of a
    // leading digit.
    const std::size_t keyEnd = StringEnd(bytes, next);
    if (keyEnd == std::string_view::npos) return keyEnd;
    // StringEnd succeeded, so the first colon from here is the one that ends the length, even if
    // the key itself contains colons.
    const std::size_t colon = bytes.find(':', next);
    const std::string_view key = bytes.substr(colon + 1, keyEnd - colon - 1);
    // Strictly less, so a repeated key fails like one out of order. string_view compares chars as
    // unsigned bytes, so 0x80 sorts after 'z'.
    if (lastKey && !(*lastKey < key)) return std::string_view::npos;
    lastKey = key;
    const std::size_t valueEnd = ValueEnd(bytes, keyEnd, depth + 1);
    if (valueEnd == std::string_view::npos) return valueEnd;
    // Entries are added before the rest of the dictionary is checked; on a later failure
    // DictEntries discards them.
    if (entries != nullptr) entries->push_back({key, bytes.substr(keyEnd, valueEnd - keyEnd)});
    next = valueEnd;
  }
  return next < bytes.size() ? next + 1 : std::string_view::npos;
}

std::size_t ValueEnd(std::string_view bytes, std::size_t at, int depth) {
  // The outermost value has depth 1, so 64 nested levels are read and the 65th is refused.
  if (at >= bytes.size() || depth > kMaxDepth) return std::string_view::npos;
  switch (bytes[at]) {
    case 'i': return IntegerEnd(bytes, at);
    case 'l': return ListEnd(bytes, at, depth);
    case 'd': return DictEnd(bytes, at, depth, nullptr);
    default: return IsDigit(bytes[at]) ? StringEnd(bytes, at) : std::string_view::npos;
  }
}

}  // namespace

std::optional<std::size_t> ValueLength(std::string_view bytes) {
  const std::size_t end = ValueEnd(bytes, 0, 1);
  if (end == std::string_view::npos) return std::nullopt;
  return end;
}

std::optional<std::vector<Entry>> DictEntries(std::string_view bytes) {
  if (bytes.empty() || bytes[0] != 'd') return std::nullopt;
  std::vector<Entry> entries;
  // npos never equals a size, so this one test refuses both malformed input and trailing bytes.
  if (DictEnd(bytes, 0, 1, &entries) != bytes.size()) return std::nullopt;
  return entries;
}

std::optional<std::string_view> ByteString(std::string_view bytes) {
  if (bytes.empty() || !IsDigit(bytes[0]) || StringEnd(bytes, 0) != bytes.size()) return std::nullopt;
  return bytes.substr(bytes.find(':') + 1);
}

std::optional<std::string_view> Find(const std::vector<Entry>& entries, std::string_view key) {
  for (const Entry& entry : entries) {
    if (entry.key == key) return entry.value;
  }
  return std::nullopt;
}

std::string EncodeString(std::string_view text) { return std::to_string(text.size()) + ":" + std::string(text); }

}  // namespace kvdl::bencode
