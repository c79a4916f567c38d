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

// Deeper nesting counts as malformed: no input can exhaust the stack. A v2
// file tree nests one dictionary per folder (below the torrent, its info and
// the tree; above the file's own two and their values), and the engine's
// libtorrent reads up to 100 nested lists and dictionaries (torrent_info's
// max_decode_depth): 100 of them and a value inside admit every torrent the
// engine can load, a tree 95 folders deep.
inline constexpr int kMaxDepth = 101;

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
