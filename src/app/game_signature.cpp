/*
 * Decides whether a torrent is taken, through two independent gates: an optional SHA-256 pin and,
 * when a key is required, an Ed25519 signature covering the info dictionary. GameTorrentRefusal
 * tests the pin first, then gets the key from RequiredGameKey and passes it to
 * TorrentSignatureProblem. Failures travel as text, and an empty string means acceptance.
 */
#include "app/game_signature.h"

#include <cctype>
#include <cstdlib>

#include "app/game_key.h"
#include "platform/digest.h"
#include "platform/files.h"
#include "platform/signature.h"
#include "util/bencode.h"
#include "util/torrent_signatures.h"

namespace kvdl {
namespace {

namespace sig = torrent_signatures;

// A public key's PEM is about 110 bytes; anything far larger is not one.
constexpr std::size_t kKeyFileLimit = 64 * 1024;

// True when one of the signers' entries holds a valid signature by `publicKey`
// of `info`. A malformed entry is skipped: others may add their own.
bool SignedBy(std::string_view signatures, std::string_view info, std::string_view publicKey) {
  const auto signers = bencode::DictEntries(signatures);
  if (!signers) return false;
  for (const bencode::Entry& signer : *signers) {
    const auto fields = bencode::DictEntries(signer.value);
    if (!fields) continue;
    const auto signatureValue = bencode::Find(*fields, sig::kSignatureKey);
    const auto signature = signatureValue ? bencode::ByteString(*signatureValue) : std::nullopt;
    const std::string_view signerInfo = bencode::Find(*fields, sig::kInfoKey).value_or("");
    // A signer's own info is optional, but when present it must be a dictionary, which bencode
    // opens with 'd', because it is part of the signed bytes.
    if (!signature || (!signerInfo.empty() && signerInfo.front() != 'd')) continue;
    if (platform::VerifyEd25519(publicKey, sig::SignedBytes(info, signerInfo), *signature)) return true;
  }
  return false;
}

}  // namespace

std::string TorrentSignatureProblem(std::string_view torrent, std::string_view publicKey) {
  const auto entries = bencode::DictEntries(torrent);
  if (!entries) return "the torrent is not one well-formed bencoded dictionary";
  const auto info = bencode::Find(*entries, sig::kInfoKey);
  if (!info || info->front() != 'd') return "the torrent has no info dictionary";
  const auto signatures = bencode::Find(*entries, sig::kSignaturesKey);
  if (!signatures) return "the torrent is not signed";
  // One valid signer is enough, however many other entries fail.
  if (!SignedBy(*signatures, *info, publicKey)) return "no signature in the torrent is valid for the game's public key";
  return {};
}

GameKey RequiredGameKey() {
  GameKey game;
  const char* named = std::getenv("KVDL_GAME_PUBLIC_KEY");
  std::string pem;
  std::string source = "the built-in game key";
  if (named != nullptr && *named != '\0') {
    // Set before the file is read, so that an unreadable or malformed key file makes
    // GameTorrentRefusal refuse torrents instead of switching the signature check off.
    game.required = true;
    source = named;
    platform::SmallFile file = platform::ReadSmallFile(named, kKeyFileLimit);
    if (!file.text) {
      game.problem = "cannot read the game's public key " + source + ": " + file.error;
      return game;
    }
    pem = std::move(*file.text);
  } else {
    pem = kBuiltGamePublicKey;
    // Only an empty built-in key lifts the requirement; text that does not parse leaves it in
    // force with an empty key and a problem.
    game.required = !pem.empty();
    if (!game.required) return game;
  }
  game.key = platform::Ed25519PublicKeyFromPem(pem);
  if (game.key.empty()) game.problem = source + " is not an Ed25519 public key in PEM form";
  return game;
}

std::string GameTorrentRefusal(std::string_view torrent, std::string_view pin) {
  if (!pin.empty()) {
    std::string expected(pin);
    // The comparison below is exact, so a pin written as AB12 is lowered to ab12 first.
    for (char& c : expected) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (platform::Sha256Hex(torrent) != expected) {
      return "torrent refused: its SHA-256 differs from the one the page pins (httptorrent.sha256)";
    }
  }
  // A matching pin does not replace the signature: with a required key, both must hold.
  const GameKey game = RequiredGameKey();
  if (!game.required) return {};
  if (game.key.empty()) return "torrent refused: " + game.problem;
  const std::string problem = TorrentSignatureProblem(torrent, game.key);
  return problem.empty() ? problem : "torrent refused: " + problem;
}

}  // namespace kvdl
