/*
 * Reads Ed25519 public keys from PEM and checks signatures with OpenSSL. The raw key bytes that
 * the first function returns are what the second expects as its key.
 */
#include "platform/signature.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace kvdl::platform {
namespace {

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

}  // namespace

// Returns an empty string for unreadable PEM or a key of another type. VerifyEd25519 rejects that
// by its size, so a failed read cannot pass as a key.
std::string Ed25519PublicKeyFromPem(std::string_view pem) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  if (!bio) return {};
  KeyPtr key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
  if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519) return {};
  std::string raw(kEd25519KeySize, '\0');
  // Goes in as the room available and comes back as the number of bytes written.
  std::size_t length = raw.size();
  if (EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(raw.data()), &length) != 1 ||
      length != kEd25519KeySize) {
    return {};
  }
  return raw;
}

// Sizes are checked before OpenSSL sees the data. Both calls must return exactly 1: a mismatch
// gives 0 and some errors are negative, which would count as true in a plain test. The order
// matters too, as the key and context must exist before they are used.
bool VerifyEd25519(std::string_view publicKey, std::string_view message, std::string_view signature) {
  if (publicKey.size() != kEd25519KeySize || signature.size() != kEd25519SignatureSize) return false;
  KeyPtr key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                         reinterpret_cast<const unsigned char*>(publicKey.data()), publicKey.size()),
             EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // Ed25519 signs the message itself: no separate digest.
  return key && context && EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
         EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

}  // namespace kvdl::platform
