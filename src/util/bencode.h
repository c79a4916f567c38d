#pragma once
// A reader of bencoded bytes that finds values where they lie, without
// copying or decoding them: enough to take a torrent apart and to check the
// exact bytes a signature covers.
//
// It reads canonical bencode only: integers without leading zeros or "-0",
// byte-string lengths without leading zeros, dictionary keys in strictly
// ascending byte order. Under that form a key occurs at most once, so no two
// readers (this one, the engine's) can pick different values for it.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvdl::bencode {

// Deeper nesting counts as malformed: no input can exhaust the stack.
inline constexpr int kMaxDepth = 64;

// The length of the one well-formed value at the start of `bytes` (what
// follows it is not looked at), or nullopt.
std::optional<std::size_t> ValueLength(std::string_view bytes);

// One dictionary entry: its key's contents and its value's exact bytes.
struct Entry {
  std::string_view key;
  std::string_view value;
};

// The entries of `bytes` when it is exactly one well-formed dictionary,
// nothing before or after it; else nullopt.
std::optional<std::vector<Entry>> DictEntries(std::string_view bytes);

// The contents of `bytes` when it is exactly one byte string.
std::optional<std::string_view> ByteString(std::string_view bytes);

// The value of `key` among `entries`.
std::optional<std::string_view> Find(const std::vector<Entry>& entries, std::string_view key);

// `text` as a bencoded byte string ("4:spam").
std::string EncodeString(std::string_view text);

}  // namespace kvdl::bencode
