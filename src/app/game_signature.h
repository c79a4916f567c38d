#pragma once
// Which torrents the program hands to the engine. The torrent comes over
// plain http, and the installer the program starts at the end comes from it:
// an operator who builds the program with a public key (KVDL_GAME_PUBLIC_KEY)
// has it take only torrents signed with the private half of that key.
#include <string>
#include <string_view>

namespace kvdl {

// Why `torrent` carries no valid signature by `publicKey` (a raw Ed25519
// key), or empty when it does. The torrent must be one canonical bencoded
// dictionary with nothing after it, so that the info dictionary checked here
// is the one the engine reads.
std::string TorrentSignatureProblem(std::string_view torrent, std::string_view publicKey);

// The key every torrent must be signed with: the PEM file that
// $KVDL_GAME_PUBLIC_KEY names when set, else the one the program was built
// with; none when neither is there.
struct GameKey {
  bool required = false;
  std::string key;      // raw Ed25519 public key; empty when it cannot be had
  std::string problem;  // why not
};
GameKey RequiredGameKey();

// Why the program refuses `torrent`, in one line, or empty when it takes it:
// a torrent whose SHA-256 differs from `pin` (hex, from the page; empty: no
// pin), or one without a valid signature when a key is required. Without a
// required key and a pin it takes every torrent.
std::string GameTorrentRefusal(std::string_view torrent, std::string_view pin = {});

}  // namespace kvdl
