#pragma once
// Signs torrents and configuration pages with an Ed25519 private key
// (util/torrent_signatures.h and util/page_signature.h give the layouts). Every byte of the torrent is kept as it was, the info
// dictionary above all, so the info-hash does not change; only the signer's
// entry in "signatures" is added or replaced.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct evp_pkey_st;

namespace kvdl {

// The signer's name when none is given (reverse-DNS names are for
// publishers with a domain of their own).
inline constexpr std::string_view kDefaultSigner = "operator";
// A page's own name when none is given: enough for an operator with one
// page per key.
inline constexpr std::string_view kDefaultPageName = "config";

class TorrentSigner {
 public:
  // Reads the Ed25519 private key of the PEM file at `keyPath`; error()
  // says why when there is none.
  explicit TorrentSigner(const std::string& keyPath);
  ~TorrentSigner();
  TorrentSigner(const TorrentSigner&) = delete;
  TorrentSigner& operator=(const TorrentSigner&) = delete;

  bool ok() const { return key_ != nullptr; }
  const std::string& error() const { return error_; }

  // `torrent` signed under `signer`; nullopt with error() when the torrent
  // is not a canonical bencoded dictionary with an info dictionary.
  std::optional<std::string> Sign(std::string_view torrent, std::string_view signer = kDefaultSigner);

  // The configuration page `page` signed as the page `name` at `issued`
  // (Unix time), valid until `expires` (util/page_signature.h gives the
  // layout); a signature section it already ends with is replaced. The
  // torrent pin is the page's own line. Nullopt with error() for a name that
  // cannot be a page's.
  std::optional<std::string> SignPage(std::string_view page, std::int64_t issued, std::int64_t expires,
                                      std::string_view name = kDefaultPageName);

 private:
  // The raw Ed25519 signature of `message`; nullopt with error() on failure.
  std::optional<std::string> SignBytes(std::string_view message);

  evp_pkey_st* key_ = nullptr;
  std::string error_;
};

}  // namespace kvdl
