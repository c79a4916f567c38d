#pragma once
// Torrents and a page signed by the test keys (tests/fixtures/signed), and
// what they were made from. Checking a signature needs no signer, so these
// tests run on every system; torrent_signer_test.cpp, where the signing
// tool's library is built, makes them again byte for byte.

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "platform/signature.h"
#include "util/bencode.h"

namespace kvdl::testing::signed_samples {

inline const std::string kKeys = KVDL_FIXTURES_DIR "/keys/";
inline const std::string kSigned = KVDL_FIXTURES_DIR "/signed/";

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::string PublicKey(const std::string& name) {
  return kvdl::platform::Ed25519PublicKeyFromPem(ReadBytes(kKeys + name + ".pub.pem"));
}

inline std::string Value(const std::string& dict, std::string_view key) {
  const auto entries = kvdl::bencode::DictEntries(dict);
  return entries ? std::string(kvdl::bencode::Find(*entries, key).value_or("")) : "";
}

// A small single-file torrent with a tracker and a web seed, and its pieces.
inline const std::string kInfo = "d6:lengthi5e4:name4:game12:piece lengthi16384e6:pieces20:aaaaaaaaaaaaaaaaaaaae";
inline const std::string kOtherInfo = "d6:lengthi5e4:name4:evil12:piece lengthi16384e6:pieces20:bbbbbbbbbbbbbbbbbbbbe";
inline const std::string kTorrent = "d8:announce9:http://t/4:info" + kInfo + "8:url-listl9:http://m/ee";

// An unsigned v2 torrent whose one file lies `folders` folders deep in its
// file tree: each folder is one more dictionary.
inline std::string DeepV2Torrent(int folders) {
  std::string tree = "d4:filed0:d6:lengthi5e11:pieces root32:" + std::string(32, 'r') + "eee";
  for (int i = 0; i < folders; ++i) tree = "d1:f" + tree + "e";
  return "d4:infod9:file tree" + tree + "12:meta versioni2e4:name4:game12:piece lengthi16384eee";
}

// kTorrent signed by the key of that name, as signer "operator".
inline std::string SignedTorrent(const std::string& keyName) {
  return ReadBytes(kSigned + "game-by-" + keyName + ".torrent");
}

// kPage signed by "operator" as page "config", issued at 1000 and expiring at 2000.
inline const std::string kPage = "[httptorrent]\r\naddress=http://a/g.torrent\r\n";
inline std::string SignedPage() { return ReadBytes(kSigned + "page.ini"); }

// kLfPage, with LF line ends, signed by "operator", issued at 1 and expiring at 2.
inline const std::string kLfPage = "a=b\n";
inline std::string SignedLfPage() { return ReadBytes(kSigned + "page-lf.ini"); }

// kPage signed by "operator" with other names and times, in page-FILE.ini.
struct PageSample {
  const char* file;
  const char* name;
  std::int64_t issued;
  std::int64_t expires;
};
inline constexpr std::int64_t kYear = 366 * 86400;
inline constexpr PageSample kPageSamples[] = {
    {"other-name", "other-game", 1000, 2000},
    {"expires-before-issued", "config", 2000, 1000},
    {"expires-when-issued", "config", 1000, 1000},
    {"valid-a-year", "config", 1000, 1000 + kYear},
    {"valid-too-long", "config", 1000, 1000 + kYear + 1},
};
inline std::string SignedPageSample(const std::string& file) { return ReadBytes(kSigned + "page-" + file + ".ini"); }

// kPage signed as above by an older signer, whose section named no page.
inline std::string SignedPageWithoutName() { return ReadBytes(kSigned + "page-without-name.ini"); }

}  // namespace kvdl::testing::signed_samples
