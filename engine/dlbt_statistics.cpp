// Per-source statistics, sampled by a thread of their own.

#include "dlbt_statistics.h"

#include <libtorrent/peer_connection.hpp>

#include <algorithm>
#include <iterator>

namespace dlbt::internal {

Source SourceOf(const Engine& e, lt::connection_type_t type, const lt::address& a) {
  if (type & (lt::peer_info::web_seed | lt::peer_info::http_seed)) return kHttp;
  return e.serverAddresses.count(a) ? kServer : kPeer;
}

void Sample(Engine& e, bool addConnectionSecond) {
  std::lock_guard<std::mutex> one(e.sampleMutex);  // samples never interleave
  std::vector<std::pair<DLBT_HANDLE, lt::torrent_handle>> handles;
  {
    std::lock_guard<std::mutex> lock(e.mutex);
    for (auto& [id, t] : e.tasks) handles.emplace_back(id, t.handle);
  }
  std::vector<std::pair<ConnKey, lt::peer_info>> polled;
  for (auto& [id, h] : handles) {
    std::vector<lt::peer_info> peers;
    try {
      h.get_peer_info(peers);
    } catch (...) {
      continue;
    }
    for (auto& p : peers) polled.emplace_back(ConnKey{id, p.ip, p.local_endpoint}, std::move(p));
  }
  std::vector<ClosedConn> closed;
  {
    std::lock_guard<std::mutex> lock(e.closedMutex);
    closed.swap(e.closed);
  }
  std::lock_guard<std::mutex> lock(e.mutex);
  auto count = [&](const ConnKey& key, std::int64_t total, Source s) {
    auto it = e.seen.find(key);
    std::int64_t before = (it == e.seen.end() || it->second.total > total) ? 0 : it->second.total;
    e.sourceBytes[s] += static_cast<std::uint64_t>(total - before);
  };
  std::uint32_t speed[3] = {0, 0, 0};
  std::map<ConnKey, Conn> now;
  for (auto& [key, p] : polled) {
    Source s = SourceOf(e, p.connection_type, p.ip.address());
    count(key, p.total_download, s);
    e.seen[key] = now[key] = Conn{p.total_download, s};
    speed[s] += static_cast<std::uint32_t>(std::max(0, p.payload_down_speed));
  }
  for (auto& c : closed) {
    if (!e.tasks.count(c.key.task)) continue;  // released: counted by its last sample
    count(c.key, c.total, SourceOf(e, c.type, c.key.remote.address()));
    e.seen.erase(c.key);
    now.erase(c.key);
  }
  e.seen.swap(now);
  std::copy(std::begin(speed), std::end(speed), e.sourceSpeed);
  if (addConnectionSecond) e.connectionSeconds += static_cast<std::uint32_t>(polled.size());
}

void ClosingWatch::Peer::on_disconnect(lt::error_code const&) {
  // Only the connection's own figures: its torrent may be going away.
  auto c = conn.native_handle();
  if (!c) return;
  lt::connection_type_t type = c->type() == lt::connection_type::bittorrent ? lt::peer_info::standard_bittorrent
                               : c->type() == lt::connection_type::url_seed ? lt::peer_info::web_seed
                                                                            : lt::peer_info::http_seed;
  std::lock_guard<std::mutex> lock(engine->closedMutex);
  engine->closed.push_back(ClosedConn{ConnKey{task, c->remote(), c->local_endpoint()},
                                      c->statistics().total_payload_download(), type});
}

std::shared_ptr<lt::peer_plugin> ClosingWatch::new_connection(lt::peer_connection_handle const& h) {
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
    Sample(*e, n == 0);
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
