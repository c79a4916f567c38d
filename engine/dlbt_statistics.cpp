// Per-source statistics and the sampler thread.

#include "dlbt_statistics.h"
#include "dlbt_guard.h"
#include "dlbt_log.h"
#include "dlbt_mirrors.h"
#include "dlbt_source_log.h"

#include <libtorrent/bitfield.hpp>
#include <libtorrent/error_code.hpp>
#include <libtorrent/peer_connection.hpp>
#include <libtorrent/web_connection_base.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <set>
#include <string_view>

namespace dlbt::internal {

Source SourceOf(const Engine& e, lt::connection_type_t type, const lt::address& a) {
  if (type & (lt::peer_info::web_seed | lt::peer_info::http_seed)) return kHttp;
  return e.serverAddresses.count(a) ? kServer : kPeer;
}

namespace {

// Why a mirror is set aside, as the log says it.
constexpr std::string_view kBadData = "sent data that failed the hash check";
constexpr std::string_view kNoRanges = "answered a range request with other bytes (no Range support)";

// Runs on libtorrent's network thread: only the connection's own figures
// (its torrent may be going away) and the engine's counters.
void CountConnection(ConnectionCounter::Peer& p, const lt::error_code* closedWith) {
  auto c = p.conn.native_handle();
  if (!c || !p.started) return;
  const bool web = c->type() != lt::connection_type::bittorrent;
  const std::int64_t down = c->statistics().total_payload_download();
  const std::int64_t up = c->statistics().total_payload_upload();
  const lt::tcp::endpoint remote = c->remote();
  std::lock_guard<std::mutex> lock(p.engine->mutex);
  Engine& e = *p.engine;
  Source s = web ? kHttp : SourceOf(e, lt::peer_info::standard_bittorrent, remote.address());
  if (down > p.countedDown) e.sourceBytes[s] += static_cast<std::uint64_t>(down - p.countedDown);
  if (up > p.countedUp) {
    e.uploaded += static_cast<std::uint64_t>(up - p.countedUp);
    if (auto it = e.tasks.find(p.task); it != e.tasks.end())
      it->second.uploaded += static_cast<std::uint64_t>(up - p.countedUp);
  }
  p.countedDown = std::max(p.countedDown, down);
  p.countedUp = std::max(p.countedUp, up);
  // A mirror without ranges: libtorrent closes such a connection and tries
  // the mirror again later, for ever, and says nothing: with no other source
  // the task would wait. A mirror banned for bad data: libtorrent closes all
  // its connections at once, often before a sample has seen one fail, and
  // the module's own list would put it back (mirrors that fill).
  if (closedWith && web) {
    std::string_view why;
    if (*closedWith == lt::errors::invalid_range) why = kNoRanges;
    if (*closedWith == lt::errors::too_many_corrupt_pieces || *closedWith == lt::errors::peer_banned) why = kBadData;
    if (!why.empty())
      if (auto it = e.tasks.find(p.task); it != e.tasks.end()) it->second.mirrorsToSetAside.emplace(remote, why);
  }
  if (closedWith && !web &&
      (*closedWith == lt::errors::peer_banned || *closedWith == lt::errors::too_many_corrupt_pieces))
    if (auto it = e.tasks.find(p.task); it != e.tasks.end() && it->second.peerSources.count(remote)) {
      // One of the operator's sources: whoever runs the deployment reads why.
      Log({"peer ", remote.address().to_string(), ":", std::to_string(remote.port()), " banned: ", closedWith->message()});
      it->second.bannedSources.insert(remote);
    }
}

// The task stops using every connection to the mirror at `at`, and says
// why. Caller holds e.mutex.
void DropMirrorsAt(Task& t, const lt::tcp::endpoint& at, std::string_view why) {
  for (auto it = t.mirrors.begin(); it != t.mirrors.end();) {
    if (!MirrorIsAt(*it, at)) {
      ++it;
      continue;
    }
    RemoveMirrorConnections(t, *it);
    Log({"mirror ", *it, ": ", why, ": set aside"});
    t.droppedMirrors.insert(*it);
    it = t.mirrors.erase(it);
  }
}

// DLBT_FILL_TRACE set: each sample of mirrors that fill on standard error
// (rates by source, the missing pieces no peer holds, the decision).
bool FillTrace() {
  static const bool on = std::getenv("DLBT_FILL_TRACE") != nullptr;
  return on;
}

// What a task has and what its connected peers hold, for mirrors that fill.
struct PieceHolders {
  lt::typed_bitfield<lt::piece_index_t> have;
  std::vector<int> availability;  // connected seeds included, the mirrors' too
  bool complete = true;
};

// Two calls into libtorrent's network thread: made with no lock held.
PieceHolders PieceHoldersOf(const lt::torrent_handle& h) {
  PieceHolders p;
  const lt::torrent_status st = h.status(lt::torrent_handle::query_pieces);
  p.complete = st.is_finished || st.is_seeding;
  if (p.complete) return p;
  p.have = st.pieces;
  h.piece_availability(p.availability);
  return p;
}

FillSample FillSampleOf(const Engine& e, const std::vector<lt::peer_info>& peers, const PieceHolders& holders) {
  FillSample s;
  s.complete = holders.complete;
  // A mirror's connection is a seed in libtorrent's availability: it is
  // taken out, so what remains is what the peers hold.
  int mirrorSeeds = 0;
  for (const auto& p : peers) {
    const double rate = std::max(0, p.payload_down_speed);
    const Source source = SourceOf(e, p.connection_type, p.ip.address());
    (source == kHttp ? s.mirrorsRate : source == kServer ? s.serversRate : s.playersRate) += rate;
    if (source == kHttp && (p.flags & lt::peer_info::seed)) ++mirrorSeeds;
  }
  const int pieces = std::min(static_cast<int>(holders.availability.size()), holders.have.size());
  for (int i = 0; i < pieces; ++i)
    if (!holders.have.get_bit(lt::piece_index_t{i}) && holders.availability[static_cast<std::size_t>(i)] <= mirrorSeeds)
      ++s.unheldPieces;
  return s;
}

}  // namespace

void Sample(Engine& e, bool addConnectionSecond) {
  std::lock_guard<std::mutex> one(e.sampleMutex);  // samples never interleave
  std::vector<std::pair<DLBT_HANDLE, lt::torrent_handle>> handles;
  std::set<DLBT_HANDLE> filling;
  {
    std::lock_guard<std::mutex> lock(e.mutex);
    for (auto& [id, t] : e.tasks) {
      handles.emplace_back(id, t.handle);
      if (t.fill) filling.insert(id);
    }
  }
  std::map<DLBT_HANDLE, std::vector<lt::peer_info>> polled;
  std::map<DLBT_HANDLE, bool> paused;
  std::map<DLBT_HANDLE, PieceHolders> holders;
  for (auto& [id, h] : handles) {
    try {
      h.get_peer_info(polled[id]);
      paused[id] = static_cast<bool>(h.flags() & lt::torrent_flags::paused);
      if (filling.count(id)) holders[id] = PieceHoldersOf(h);
    } catch (...) {
      polled.erase(id);
    }
  }
  std::lock_guard<std::mutex> lock(e.mutex);
  std::uint32_t speed[3] = {0, 0, 0};
  std::uint32_t open = 0;
  for (auto& [id, peers] : polled) {
    auto task = e.tasks.find(id);
    if (task == e.tasks.end()) continue;
    Task& t = task->second;
    std::set<lt::tcp::endpoint> connected;
    for (auto& p : peers) {
      Source s = SourceOf(e, p.connection_type, p.ip.address());
      speed[s] += static_cast<std::uint32_t>(std::max(0, p.payload_down_speed));
      connected.insert(p.ip);
      // A mirror whose connection took part in a piece that failed the hash
      // check sent bad data (peers that send bad data are banned by
      // libtorrent's smart ban).
      if (s == kHttp && p.num_hashfails > 0) DropMirrorsAt(t, p.ip, kBadData);
    }
    for (const auto& [at, why] : t.mirrorsToSetAside) DropMirrorsAt(t, at, why);
    t.mirrorsToSetAside.clear();
    if (t.fill && !paused[id]) {
      const bool was = t.fill->on();
      FillSample fs = FillSampleOf(e, peers, holders[id]);
      if (t.fill->Update(fs, Clock::now()) != was) ConnectMirrors(t, !was);
      if (FillTrace())
        std::fprintf(stderr, "fill %.3f players=%.0f servers=%.0f mirrors=%.0f unheld=%d on=%d\n",
                     std::chrono::duration<double>(Clock::now().time_since_epoch()).count(), fs.playersRate,
                     fs.serversRate, fs.mirrorsRate, fs.unheldPieces, t.fill->on());
    }
    open += static_cast<std::uint32_t>(peers.size());
    if (!addConnectionSecond || paused[id]) continue;
    // A peer source banned while a mirror's bad blocks were mixed into its
    // pieces was blamed for the mirror: once that mirror is dropped, the
    // peer list starts afresh (clearing the bans) and the sources reconnect.
    if (!t.bannedSources.empty() && !t.droppedMirrors.empty()) {
      t.handle.clear_peers();
      t.bannedSources.clear();
      connected.clear();
    }
    for (const auto& ep : t.peerSources)
      if (!connected.count(ep) && !t.bannedSources.count(ep)) t.handle.connect_peer(ep);
  }
  std::copy(std::begin(speed), std::end(speed), e.sourceSpeed);
  if (addConnectionSecond) e.connectionSeconds += open;
}

void ConnectionCounter::Peer::Start() {
  if (started) return;
  auto c = conn.native_handle();
  if (!c) return;
  countedDown = c->statistics().total_payload_download();
  countedUp = c->statistics().total_payload_upload();
  started = true;
}

// An incoming connection is never "connected" for its plugins; its handshake
// comes after libtorrent has set its counters up.
bool ConnectionCounter::Peer::on_handshake(lt::span<char const>) {
  Start();
  return true;
}

void ConnectionCounter::Peer::Count() { CountConnection(*this, nullptr); }

void ConnectionCounter::Peer::on_disconnect(lt::error_code const& ec) {
  CountConnection(*this, &ec);
  // Never set up: the mirror's connection or its TLS handshake failed.
  auto c = conn.native_handle();
  if (c && !started && ec && c->type() != lt::connection_type::bittorrent)
    LogMirrorFailure(static_cast<const lt::web_connection_base&>(*c).url(), ec);
}

std::shared_ptr<lt::peer_plugin> ConnectionCounter::new_connection(lt::peer_connection_handle const& h) {
  return std::make_shared<Peer>(engine, task, h);
}

void SamplerLoop(Engine* e) {
  int n = 0;
  std::unique_lock<std::mutex> lock(e->stopMutex);
  while (!e->stopping) {
    e->stopCv.wait_for(lock, kSamplePeriod, [e] { return e->stopping; });
    if (e->stopping) break;
    lock.unlock();
    n = (n + 1) % 4;
    Guarded([&] { Sample(*e, n == 0); });
    lock.lock();
  }
}

void StopSampler(Engine& e) {
  {
    std::lock_guard<std::mutex> lock(e.stopMutex);
    e.stopping = true;
  }
  e.stopCv.notify_all();
  if (e.sampler.joinable()) e.sampler.join();
}

}  // namespace dlbt::internal
