#pragma once
// Ed25519 signature checks by OpenSSL.
#include <cstddef>
#include <string>
#include <string_view>

namespace kvdl::platform {

inline constexpr std::size_t kEd25519KeySize = 32;
inline constexpr std::size_t kEd25519SignatureSize = 64;

// The raw 32-byte Ed25519 public key that `pem` holds as one "PUBLIC KEY"
// block; empty when it holds anything else (another kind of key, a private
// key, no key).
std::string Ed25519PublicKeyFromPem(std::string_view pem);

// True when `signature` is the Ed25519 signature of `message` by the raw
// 32-byte `publicKey`.
bool VerifyEd25519(std::string_view publicKey, std::string_view message, std::string_view signature);

}  // namespace kvdl::platform
