#pragma once
// Where a torrent carries its publishers' signatures, shared by the tool that
// signs and the program that checks:
//
//   d ... 4:info d...e ... 10:signatures d <signer> d [4:info d...e] 9:signature 64:<Ed25519> e ... e ... e
//
// A top-level "signatures" dictionary beside "info", one entry per signer
// (named in reverse-DNS notation), each holding "signature" and, optionally,
// an "info" dictionary of the signer's own that is signed too. The signature
// covers the exact bytes of the torrent's info dictionary followed by those of
// the signer's "info", when present. Being outside the info dictionary, it
// leaves the info-hash, and so what peers exchange, unchanged.
#include <string>
#include <string_view>

namespace kvdl::torrent_signatures {

inline constexpr std::string_view kInfoKey = "info";
inline constexpr std::string_view kSignaturesKey = "signatures";
inline constexpr std::string_view kSignatureKey = "signature";

// The bytes a signer signs.
inline std::string SignedBytes(std::string_view torrentInfo, std::string_view signerInfo) {
  return std::string(torrentInfo) + std::string(signerInfo);
}

}  // namespace kvdl::torrent_signatures
