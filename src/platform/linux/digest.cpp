/*
 * Computes SHA-1 and SHA-256 digests with OpenSSL, of bytes in memory or of an open file read
 * piece by piece. The SHA-256 functions return lowercase hex, and an empty string means failure,
 * since even empty input has a digest of 64 characters.
 */
#include "platform/digest.h"

#include <openssl/evp.h>

#include <memory>

namespace kvdl::platform {

bool Sha1(std::string_view bytes, std::array<std::uint8_t, 20>& digest) {
  unsigned int length = 0;
  return EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha1(), nullptr) == 1 &&
         length == digest.size();
}

namespace {

std::string Hex(const unsigned char* digest, unsigned int length) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    // High half first, so the byte 0x0A gives "0a".
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0xF];
  }
  return hex;
}

}  // namespace

std::string Sha256Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) return {};
  return Hex(digest, length);
}

std::string Sha256Hex(const ReadOnlyFile& file) {
  if (!file.IsOpen()) return {};
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  bool ok = context && EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) == 1;
  char piece[65536];
  long long offset = 0;
  // A read of 0 bytes is the end of the file; a negative one clears ok, so an error midway never
  // yields the digest of a partial file.
  for (long long got = 0; ok && (got = file.ReadAt(piece, sizeof piece, offset)) != 0; offset += got) {
    ok = got > 0 && EVP_DigestUpdate(context.get(), piece, static_cast<std::size_t>(got)) == 1;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!ok || EVP_DigestFinal_ex(context.get(), digest, &length) != 1) return {};
  return Hex(digest, length);
}

std::string Sha256FileHex(const std::string& path) { return Sha256Hex(ReadOnlyFile::Open(path)); }

}  // namespace kvdl::platform
