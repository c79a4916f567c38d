/*
 * Reads Ed25519 public keys from PEM text and checks detached signatures with libsodium. The
 * reader returns the raw key bytes, the form the verifier takes. Both go through Ready() before
 * using the library, and answer failure with an empty string or false.
 */
#include "platform/signature.h"

#include <sodium.h>

namespace kvdl::platform {

namespace {

// An Ed25519 public key in DER (SubjectPublicKeyInfo) is this fixed prefix
// and the raw key.
constexpr unsigned char kEd25519KeyPrefix[] = {0x30, 0x2a, 0x30, 0x05, 0x06, 0x03,
                                               0x2b, 0x65, 0x70, 0x03, 0x21, 0x00};
constexpr std::string_view kBegin = "-----BEGIN PUBLIC KEY-----";
constexpr std::string_view kEnd = "-----END PUBLIC KEY-----";

bool Ready() {
  // sodium_init() returns 1 when already initialised, so only a negative result is a failure.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

std::string Ed25519PublicKeyFromPem(std::string_view pem) {
  const std::size_t begin = pem.find(kBegin);
  // A missing begin marker carries npos into end, so one test covers both.
  const std::size_t end = begin == std::string_view::npos ? begin : pem.find(kEnd, begin);
  if (end == std::string_view::npos || !Ready()) return {};
  const std::string_view body = pem.substr(begin + kBegin.size(), end - begin - kBegin.size());
  // 12 + 32 + 1 bytes: a key one byte too long still decodes, then fails the length check.
  unsigned char der[sizeof kEd25519KeyPrefix + kEd25519KeySize + 1];
  std::size_t length = 0;
  // With no end pointer passed, characters left over after the base64 make this fail.
  if (sodium_base642bin(der, sizeof der, body.data(), body.size(), " \t\r\n", &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      length != sizeof kEd25519KeyPrefix + kEd25519KeySize ||
      sodium_memcmp(der, kEd25519KeyPrefix, sizeof kEd25519KeyPrefix) != 0) {
    return {};
  }
  return std::string(reinterpret_cast<const char*>(der) + sizeof kEd25519KeyPrefix, kEd25519KeySize);
}

bool VerifyEd25519(std::string_view publicKey, std::string_view message, std::string_view signature) {
  // libsodium reads fixed lengths from bare pointers, so both sizes must match first.
  if (publicKey.size() != kEd25519KeySize || signature.size() != kEd25519SignatureSize || !Ready()) return false;
  return crypto_sign_ed25519_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                             reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                                             reinterpret_cast<const unsigned char*>(publicKey.data())) == 0;
}

}  // namespace kvdl::platform
