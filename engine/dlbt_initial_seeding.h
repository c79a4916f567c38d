// Initial seeding for an operator's seeder at a launch: the seeder shows every
// piece from the first message (as plain seeding does), and steers each player
// that speaks the fast extension (BEP 6) to pieces no other player holds or has
// been handed, with SUGGEST_PIECE, and moves it on to the next as its HAVE
// messages arrive. A request for a piece another connected player already
// holds is answered with REJECT_REQUEST, so the player fetches it from that
// player; so is a request for a piece being sent to another player. A player
// is never starved: a piece no other connected peer holds is served, and so is
// a held one once the player has been refused such pieces for a few seconds
// without getting any piece from another peer (the holders may choke it, or
// only claim to hold the pieces). Peers
// without the fast extension are served as by plain seeding (they cannot be
// told no without being choked). A request is checked (piece, offset,
// length) before it counts for anything; an invalid one is left to libtorrent,
// which refuses it. Each message costs a bounded amount of work whatever the
// number of pieces, so a peer that floods messages cannot stall the seeder.
//
// Only the operator's seeder turns it on (DLBT_Downloader_SetInitialSeeding);
// a player's task never carries it.
//
// The decision is SeedingPolicy's (dlbt_seeding_policy.h), on plain numbers;
// this plugin carries libtorrent's events to it and its answers to the wire.
#pragma once

#include <libtorrent/extensions.hpp>
#include <libtorrent/peer_connection_handle.hpp>
#include <libtorrent/torrent_info.hpp>

#include <memory>

namespace dlbt::internal {

namespace lt = libtorrent;

struct SeedingSwarm;

class InitialSeeding final : public lt::torrent_plugin {
 public:
  explicit InitialSeeding(const lt::torrent_info& torrent);
  std::shared_ptr<lt::peer_plugin> new_connection(lt::peer_connection_handle const& h) override;

  // Off: every request is served and nothing is suggested (what the seeder
  // learns of the players is still kept). Traced: one line on standard error
  // for each suggestion, each refusal and the first request of each piece a
  // peer is served. Safe from any thread.
  void Set(bool on, bool traced);

 private:
  std::shared_ptr<SeedingSwarm> swarm_;
};

}  // namespace dlbt::internal
