/*
 * Turns a private key file into signed output: the constructor loads the key once, and Sign and
 * SignPage each build the exact bytes to be signed, pass them to SignBytes and put the raw
 * signature into their own layout. A torrent is taken apart into dictionary entries and put
 * together again around the new signature; a page gets its signature as text at the end. Failures
 * leave a message in error_, which a later success does not clear, so it has meaning only after a
 * nullopt or when ok() is false.
 */
#include "torrent_signer.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "util/bencode.h"
#include "util/page_signature.h"
#include "util/torrent_signatures.h"

namespace kvdl {
namespace {

namespace sig = torrent_signatures;

// A dictionary of `entries` (values as they are), keys sorted as bencode wants.
std::string Dictionary(std::vector<bencode::Entry> entries) {
  std::sort(entries.begin(), entries.end(),
            [](const bencode::Entry& a, const bencode::Entry& b) { return a.key < b.key; });
  std::string out = "d";
  for (const bencode::Entry& entry : entries) {
    out += bencode::EncodeString(entry.key);
    // The value is already bencoded and goes in untouched; only the key needs its length prefix.
    out += entry.value;
  }
  return out + "e";
}

// `entries` with `key` set to `value`, replacing an entry of that key.
std::vector<bencode::Entry> With(std::vector<bencode::Entry> entries, std::string_view key, std::string_view value) {
  // Erasing first keeps the key unique. The new entry lands at the end, out of order, until
  // Dictionary sorts it: announce, signatures, info becomes announce, info, signatures.
  std::erase_if(entries, [&](const bencode::Entry& entry) { return entry.key == key; });
  entries.push_back({key, value});
  return entries;
}

}  // namespace

TorrentSigner::TorrentSigner(const std::string& keyPath) {
  std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::fopen(keyPath.c_str(), "rb"), std::fclose);
  if (!file) {
    error_ = "cannot read " + keyPath;
    return;
  }
  // With no callback, OpenSSL asks at the terminal for the passphrase of an encrypted key.
  EVP_PKEY* key = PEM_read_PrivateKey(file.get(), nullptr, nullptr, nullptr);
  if (key == nullptr || EVP_PKEY_id(key) != EVP_PKEY_ED25519) {
    // Frees a key of another type, such as RSA; for null it does nothing. key_ stays null, so ok()
    // is false.
    EVP_PKEY_free(key);
    error_ = keyPath + " is not an Ed25519 private key in PEM form (openssl genpkey -algorithm ed25519)";
    return;
  }
  key_ = key;
}

TorrentSigner::~TorrentSigner() { EVP_PKEY_free(key_); }

std::optional<std::string> TorrentSigner::Sign(std::string_view torrent, std::string_view signer) {
  if (!ok()) return std::nullopt;
  const auto entries = bencode::DictEntries(torrent);
  if (!entries) {
    error_ = "not a torrent: not one canonical bencoded dictionary";
    return std::nullopt;
  }
  const auto info = bencode::Find(*entries, sig::kInfoKey);
  if (!info || info->front() != 'd') {
    error_ = "not a torrent: it has no info dictionary";
    return std::nullopt;
  }
  const auto signature = SignBytes(sig::SignedBytes(*info, ""));
  if (!signature) return std::nullopt;
  // An Ed25519 signature is 64 raw bytes, so this is "64:" followed by them.
  const std::string encoded = bencode::EncodeString(*signature);
  const std::string signerEntry = Dictionary({{sig::kSignatureKey, encoded}});
  // Other signers' entries stay; a "signatures" that is no dictionary is replaced.
  std::vector<bencode::Entry> signers;
  if (const auto present = bencode::Find(*entries, sig::kSignaturesKey)) {
    signers = bencode::DictEntries(*present).value_or(std::vector<bencode::Entry>{});
  }
  const std::string signatures = Dictionary(With(signers, signer, signerEntry));
  return Dictionary(With(*entries, sig::kSignaturesKey, signatures));
}

std::optional<std::string> TorrentSigner::SignBytes(std::string_view message) {
  // The size is an upper bound; length goes in as the buffer's capacity and comes back as the
  // bytes written. key_ must not be null, which both callers check through ok().
  std::string signature(EVP_PKEY_get_size(key_), '\0');
  std::size_t length = signature.size();
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // No digest is named because Ed25519 does its own hashing; it also takes the message in one
  // call, not in pieces.
  if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_) != 1 ||
      EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                     reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1) {
    error_ = "signing failed";
    return std::nullopt;
  }
  signature.resize(length);
  return signature;
}

std::optional<std::string> TorrentSigner::SignPage(std::string_view page, std::int64_t issued, std::int64_t expires,
                                                   std::string_view name) {
  if (!ok()) return std::nullopt;
  if (!page_signature::IsPageName(name)) {
    error_ = "a page's name is 1 to " + std::to_string(page_signature::kMaxPageNameLength) +
             " visible ASCII characters";
    return std::nullopt;
  }
  const std::string bytes = page_signature::SignedBytes(page_signature::Unsigned(page), name, issued, expires);
  const auto signature = SignBytes(bytes);
  if (!signature) return std::nullopt;
  // The signed bytes are written out exactly as signed, with the signature after them, since it
  // cannot cover itself.
  return bytes + std::string(page_signature::kValueKey) + page_signature::EncodeBase64(*signature) + "\r\n";
}

}  // namespace kvdl
