/*
 * Computes SHA-1 and SHA-256 through CNG, over memory or over a file read in 64 KiB pieces. A Hash
 * is fed with Add in input order, then Finish is called once for the raw digest, which Hex turns
 * into text. A refusal while opening or adding stays in ok_, so later calls fail without reaching
 * CNG. The hex functions report failure as an empty string; empty input still gives a full digest.
 */
#include "platform/digest.h"

#include <windows.h>
#include <bcrypt.h>

#include <vector>

namespace kvdl::platform {

namespace {

// One hash computation by CNG; false when the system refuses any step.
class Hash {
 public:
  explicit Hash(const wchar_t* algorithm) {
    // The && stops at the first refusal, so hash_ stays null when no provider was opened and the
    // destructor skips it.
    ok_ = BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&provider_, algorithm, nullptr, 0)) &&
          BCRYPT_SUCCESS(BCryptCreateHash(provider_, &hash_, nullptr, 0, nullptr, 0, 0));
  }
  ~Hash() {
    if (hash_ != nullptr) BCryptDestroyHash(hash_);
    if (provider_ != nullptr) BCryptCloseAlgorithmProvider(provider_, 0);
  }
  Hash(const Hash&) = delete;
  Hash& operator=(const Hash&) = delete;

  bool Add(const void* bytes, std::size_t size) {
    const auto* data = static_cast<const unsigned char*>(bytes);
    while (ok_ && size > 0) {
      // CNG takes a 32-bit length, so 2.5 GiB goes in as 1 GiB, 1 GiB and 0.5 GiB.
      const ULONG piece = size > 0x40000000 ? 0x40000000 : static_cast<ULONG>(size);
      ok_ = BCRYPT_SUCCESS(BCryptHashData(hash_, const_cast<PUCHAR>(data), piece, 0));
      data += piece;
      size -= piece;
    }
    return ok_;
  }
  bool Finish(unsigned char* digest, std::size_t size) {
    return ok_ && BCRYPT_SUCCESS(BCryptFinishHash(hash_, digest, static_cast<ULONG>(size), 0));
  }

 private:
  BCRYPT_ALG_HANDLE provider_ = nullptr;
  BCRYPT_HASH_HANDLE hash_ = nullptr;
  bool ok_ = false;
};

std::string Hex(const unsigned char* digest, std::size_t length) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (std::size_t i = 0; i < length; ++i) {
    // High four bits first: 0xA7 becomes "a7".
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0xF];
  }
  return hex;
}

}  // namespace

bool Sha1(std::string_view bytes, std::array<std::uint8_t, 20>& digest) {
  Hash hash(BCRYPT_SHA1_ALGORITHM);
  return hash.Add(bytes.data(), bytes.size()) && hash.Finish(digest.data(), digest.size());
}

std::string Sha256Hex(std::string_view bytes) {
  Hash hash(BCRYPT_SHA256_ALGORITHM);
  unsigned char digest[32];
  if (!hash.Add(bytes.data(), bytes.size()) || !hash.Finish(digest, sizeof digest)) return {};
  return Hex(digest, sizeof digest);
}

std::string Sha256Hex(const ReadOnlyFile& file) {
  if (!file.IsOpen()) return {};
  Hash hash(BCRYPT_SHA256_ALGORITHM);
  std::vector<char> piece(65536);
  long long offset = 0;
  bool ok = true;
  for (long long got = 0; ok && (got = file.ReadAt(piece.data(), piece.size(), offset)) != 0; offset += got) {
    // A negative count is a failed read: it clears ok, and the loop ends before ReadAt is called
    // again.
    ok = got > 0 && hash.Add(piece.data(), static_cast<std::size_t>(got));
  }
  unsigned char digest[32];
  if (!ok || !hash.Finish(digest, sizeof digest)) return {};
  return Hex(digest, sizeof digest);
}

std::string Sha256FileHex(const std::string& path) { return Sha256Hex(ReadOnlyFile::Open(path)); }

}  // namespace kvdl::platform
