// Per-source statistics: the plugin that counts every connection's bytes, and
// the sampler thread (speeds, connection-seconds, bad mirrors, dropped peers).
#pragma once

#include "dlbt_engine.h"

#include <libtorrent/extensions.hpp>
#include <libtorrent/peer_connection_handle.hpp>

#include <memory>

namespace dlbt::internal {

Source SourceOf(const Engine& e, lt::connection_type_t type, const lt::address& a);

// One sample of every connection of every task: speeds by source, a
// connection-second per open connection (when asked), mirrors that sent data
// failing the hash check dropped, peer sources that are not connected
// connected again. Caller holds no lock.
void Sample(Engine& e, bool addConnectionSecond);

// Counts the payload of each connection of a task: the growth of its own
// counters goes to its source once a second and when it closes; a paused or
// re-checked task keeps what it counted.
//
// libtorrent starts a connection to a peer or mirror it was connected to
// before at that source's earlier totals, which the earlier connections have
// already counted. So a connection counts from where its counters stood once
// it was set up: when an outgoing one connects, when an incoming one has sent
// its handshake. Nothing arrives before that, and nothing is counted twice
// through reconnects.
struct ConnectionCounter final : lt::torrent_plugin {
  ConnectionCounter(Engine* e, DLBT_HANDLE id) : engine(e), task(id) {}
  struct Peer final : lt::peer_plugin {
    Peer(Engine* e, DLBT_HANDLE id, lt::peer_connection_handle h) : engine(e), task(id), conn(std::move(h)) {}
    void on_connected() override { Start(); }
    bool on_handshake(lt::span<char const>) override;
    void tick() override { Count(); }
    void on_disconnect(lt::error_code const& ec) override;
    void Start();
    void Count();
    Engine* engine;
    DLBT_HANDLE task;
    lt::peer_connection_handle conn;
    bool started = false;  // counts set up: growth from here on is this connection's
    std::int64_t countedDown = 0, countedUp = 0;
  };
  std::shared_ptr<lt::peer_plugin> new_connection(lt::peer_connection_handle const& h) override;
  Engine* engine;
  DLBT_HANDLE task;
};

void SamplerLoop(Engine* e);

void StopSampler(Engine& e);

}  // namespace dlbt::internal
