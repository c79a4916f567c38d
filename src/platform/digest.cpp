/*
 * Hashes in a single OpenSSL call and succeeds only if exactly 20 bytes were written.
 */
#include "platform/digest.h"

#include <openssl/evp.h>

namespace kvdl::platform {

bool Sha1(std::string_view bytes, std::array<std::uint8_t, 20>& digest) {
  unsigned int length = 0;
  return EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha1(), nullptr) == 1 &&
         length == digest.size();
}

}  // namespace kvdl::platform
