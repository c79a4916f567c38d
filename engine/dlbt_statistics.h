// Per-source statistics: the sampler thread and the plugin that reports the
// final counters of closing connections.
#pragma once

#include "dlbt_engine.h"

#include <libtorrent/extensions.hpp>
#include <libtorrent/peer_connection_handle.hpp>

#include <memory>

namespace dlbt::internal {

Source SourceOf(const Engine& e, lt::connection_type_t type, const lt::address& a);

// One sample of every connection of every task: each connection's counter
// growth since the last sample goes to its source, and so does the growth up
// to the final counter of each connection that closed meanwhile (reported by
// ClosingWatch). Caller holds no lock.
void Sample(Engine& e, bool addConnectionSecond);

// Reports the final counters of every connection of a task as it closes.
struct ClosingWatch final : lt::torrent_plugin {
  ClosingWatch(Engine* e, DLBT_HANDLE id) : engine(e), task(id) {}
  struct Peer final : lt::peer_plugin {
    Peer(Engine* e, DLBT_HANDLE id, lt::peer_connection_handle h) : engine(e), task(id), conn(std::move(h)) {}
    void on_disconnect(lt::error_code const&) override;
    Engine* engine;
    DLBT_HANDLE task;
    lt::peer_connection_handle conn;
  };
  std::shared_ptr<lt::peer_plugin> new_connection(lt::peer_connection_handle const& h) override;
  Engine* engine;
  DLBT_HANDLE task;
};

void SamplerLoop(Engine* e);

void StopSampler(Engine& e);

}  // namespace dlbt::internal
