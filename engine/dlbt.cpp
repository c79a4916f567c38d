// The engine module DLBT.so: the engine interface of dlbt_api.h on
// libtorrent-rasterbar 2.0.
//
// One libtorrent session per process (DLBT_Startup .. DLBT_Shutdown); tasks are
// torrents in it, named by small integer handles. HTTP mirrors are web seeds
// (BEP 19). A statistics thread samples every connection four times a second
// and accumulates its byte counter by source (mirror, server peer, other peer),
// because libtorrent's per-connection counters vanish when a connection closes.
//
// Calls come from one thread (the program's window thread); a mutex still
// guards the state shared with the statistics thread.

#include "dlbt_api.h"
#include "util/text.h"

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/address.hpp>
#include <libtorrent/alert_types.hpp>
#include <libtorrent/extensions.hpp>
#include <libtorrent/peer_connection.hpp>
#include <libtorrent/peer_connection_handle.hpp>
#include <libtorrent/ip_filter.hpp>
#include <libtorrent/peer_info.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/session_params.hpp>
#include <libtorrent/settings_pack.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>

#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace lt = libtorrent;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kMaxSessionsPerMirror = 16;
constexpr auto kStartupWait = std::chrono::seconds(5);
constexpr auto kReleaseWait = std::chrono::seconds(30);
constexpr auto kSamplePeriod = std::chrono::milliseconds(250);

bool LoopbackOnly() {
  const char* v = std::getenv("DLBT_LOOPBACK_ONLY");
  return v && std::strcmp(v, "1") == 0;
}

// Addresses of a numeric address or a host name; empty when it names nothing.
std::vector<lt::address> Resolve(const std::string& name) {
  std::vector<lt::address> out;
  if (name.empty() || name == "None") return out;  // the configuration's "no value"
  lt::error_code ec;
  lt::address a = lt::make_address(name, ec);
  if (!ec) {
    out.push_back(a);
    return out;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (getaddrinfo(name.c_str(), nullptr, &hints, &res) != 0) return out;
  for (addrinfo* p = res; p; p = p->ai_next) {
    char host[NI_MAXHOST];
    if (getnameinfo(p->ai_addr, p->ai_addrlen, host, sizeof host, nullptr, 0, NI_NUMERICHOST) == 0) {
      lt::address r = lt::make_address(host, ec);
      if (!ec && std::find(out.begin(), out.end(), r) == out.end()) out.push_back(r);
    }
  }
  freeaddrinfo(res);
  return out;
}

enum Source { kHttp = 0, kServer = 1, kPeer = 2 };

struct Task {
  lt::torrent_handle handle;
  std::shared_ptr<const lt::torrent_info> info;
  std::vector<std::string> mirrors;  // as given (stripped form), in order
  int sessionsPerMirror = 1;
};


// A connection: task, remote and local endpoint.
struct ConnKey {
  DLBT_HANDLE task;
  lt::tcp::endpoint remote, local;
  bool operator<(const ConnKey& o) const {
    return std::tie(task, remote, local) < std::tie(o.task, o.remote, o.local);
  }
};

struct Conn {
  std::int64_t total;  // payload bytes received on this connection
  Source source;
};

struct ClosedConn {
  ConnKey key;
  std::int64_t total;  // final counter
  lt::connection_type_t type;
};

struct Engine {
  std::unique_ptr<lt::session> session;
  std::map<DLBT_HANDLE, Task> tasks;
  DLBT_HANDLE nextHandle = 1;
  std::set<lt::address> serverAddresses;

  // Statistics, guarded by mutex.
  std::mutex mutex;
  std::mutex sampleMutex;
  std::mutex closedMutex;
  std::vector<ClosedConn> closed;  // connections closed since the last sample
  std::map<ConnKey, Conn> seen;  // every connection at the last sample
  std::uint64_t sourceBytes[3] = {0, 0, 0};
  std::uint32_t sourceSpeed[3] = {0, 0, 0};
  std::uint64_t releasedDownloaded = 0, releasedUploaded = 0;  // of released tasks
  std::uint32_t connectionSeconds = 0;

  std::thread sampler;
  std::mutex stopMutex;
  std::condition_variable stopCv;
  bool stopping = false;
};

Engine* g_engine = nullptr;  // created by DLBT_Startup, destroyed by DLBT_Shutdown

// Settings made before DLBT_Startup are kept here and applied at start.
lt::settings_pack& PendingSettings() {
  static lt::settings_pack pack;
  return pack;
}

// Makes settings both on the running session and for the next start.
template <class Set>
void Apply(Set set) {
  set(PendingSettings());
  if (g_engine && g_engine->session) {
    lt::settings_pack p;
    set(p);
    g_engine->session->apply_settings(std::move(p));
  }
}

Task* FindTask(DLBT_HANDLE h) {
  if (!g_engine) return nullptr;
  auto it = g_engine->tasks.find(h);
  if (it == g_engine->tasks.end() || !it->second.handle.is_valid()) return nullptr;
  return &it->second;
}

bool TaskStatus(DLBT_HANDLE h, lt::torrent_status& st) {
  Task* t = FindTask(h);
  if (!t) return false;
  try {
    st = t->handle.status();
  } catch (...) {
    return false;
  }
  return true;
}

Source SourceOf(const Engine& e, lt::connection_type_t type, const lt::address& a) {
  if (type & (lt::peer_info::web_seed | lt::peer_info::http_seed)) return kHttp;
  return e.serverAddresses.count(a) ? kServer : kPeer;
}

// One sample of every connection of every task: each connection's counter
// growth since the last sample goes to its source, and so does the growth up
// to the final counter of each connection that closed meanwhile (reported by
// ClosingWatch). Caller holds no lock.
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

// Reports the final counters of every connection of a task as it closes.
struct ClosingWatch final : lt::torrent_plugin {
  ClosingWatch(Engine* e, DLBT_HANDLE id) : engine(e), task(id) {}
  struct Peer final : lt::peer_plugin {
    Peer(Engine* e, DLBT_HANDLE id, lt::peer_connection_handle h) : engine(e), task(id), conn(std::move(h)) {}
    void on_disconnect(lt::error_code const&) override {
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
    Engine* engine;
    DLBT_HANDLE task;
    lt::peer_connection_handle conn;
  };
  std::shared_ptr<lt::peer_plugin> new_connection(lt::peer_connection_handle const& h) override {
    return std::make_shared<Peer>(engine, task, h);
  }
  Engine* engine;
  DLBT_HANDLE task;
};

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

// Waits for an alert that `done` accepts; false on deadline.
template <class Pred>
bool WaitForAlert(lt::session& s, Clock::duration timeout, Pred done) {
  auto deadline = Clock::now() + timeout;
  std::vector<lt::alert*> alerts;
  while (Clock::now() < deadline) {
    s.wait_for_alert(std::chrono::duration_cast<lt::time_duration>(deadline - Clock::now()));
    s.pop_alerts(&alerts);
    for (lt::alert* a : alerts)
      if (done(a)) return true;
  }
  return false;
}

// The URL libtorrent gets for a mirror. The program strips a trailing '/', so:
// single-file torrent: the URL names the file itself and is used unchanged;
// multi-file torrent: the URL names the folder that holds the torrent's top
// folder, and the '/' is put back so that libtorrent appends "<name>/<path>".
std::string WebSeedUrl(const Task& t, const std::string& url) {
  if (t.info->num_files() > 1 && !url.empty() && url.back() != '/') return url + "/";
  return url;
}

// Extra connections to one mirror: libtorrent opens one connection per web-seed
// URL, so the n-th extra connection gets the same URL with n "./" segments
// after the last '/' of its path ("http://m/dl/./Game/..."). Web servers
// remove such segments (nginx, Apache and the like do), so every variant
// names the same files. Empty when the URL has no path to extend.
std::string SessionVariant(const std::string& url, int n) {
  if (n == 0) return url;
  auto scheme = url.find("://");
  if (scheme == std::string::npos) return {};
  auto pathEnd = url.find_first_of("?#", scheme + 3);
  auto slash = url.rfind('/', pathEnd == std::string::npos ? std::string::npos : pathEnd - 1);
  if (slash == std::string::npos || slash < scheme + 3) return {};
  std::string dots;
  for (int i = 0; i < n; ++i) dots += "./";
  return url.substr(0, slash + 1) + dots + url.substr(slash + 1);
}

void AddMirrorConnections(Task& t, const std::string& url, int from, int to) {
  for (int n = from; n < to; ++n) {
    std::string v = SessionVariant(WebSeedUrl(t, url), n);
    if (!v.empty()) t.handle.add_url_seed(v);
  }
}

void UpdateWebSeedLimit() {
  int total = 0;
  for (auto& [id, t] : g_engine->tasks)
    total = std::max(total, static_cast<int>(t.mirrors.size()) * t.sessionsPerMirror);
  Apply([&](lt::settings_pack& p) {
    p.set_int(lt::settings_pack::max_web_seed_connections, std::max(3, total));
  });
}

}  // namespace

extern "C" {

// Firewall registration has no meaning on Linux: nothing to register, success.
DLBT_API int DLBT_AddAppToWindowsXPFirewall(const wchar_t*, const wchar_t*) { return 1; }

// The old Windows half-open connection limit does not exist on Linux:
// 0 = "nothing to change", and a change request changes nothing.
DLBT_API unsigned int DLBT_GetCurrentXPLimit(void) { return 0; }
DLBT_API int DLBT_ChangeXPConnectionLimit(unsigned int) { return 0; }

// Starts the session listening on `port` (0 = any free port). The protocol
// name and swarm identifier are accepted and not used: peers speak standard
// BitTorrent so that any client can join the swarm.
DLBT_API int DLBT_Startup(unsigned int port, const char*, void*, const char*) {
  if (g_engine) return 1;  // already started
  if (port > 65535) return 0;
  const bool loopback = LoopbackOnly();
  const std::string p = std::to_string(port);

  lt::settings_pack pack = PendingSettings();
  pack.set_str(lt::settings_pack::listen_interfaces,
               loopback ? "127.0.0.1:" + p : "0.0.0.0:" + p + ",[::]:" + p);
  pack.set_int(lt::settings_pack::max_retry_port_bind, 0);
  pack.set_bool(lt::settings_pack::listen_system_port_fallback, false);
  pack.set_int(lt::settings_pack::alert_mask,
               static_cast<int>(static_cast<std::uint32_t>(
                   lt::alert_category::error | lt::alert_category::status | lt::alert_category::storage)));
  if (!pack.has_val(lt::settings_pack::enable_dht)) pack.set_bool(lt::settings_pack::enable_dht, false);
  if (loopback) {
    pack.set_str(lt::settings_pack::outgoing_interfaces, "127.0.0.1");
    pack.set_bool(lt::settings_pack::enable_dht, false);
    pack.set_str(lt::settings_pack::dht_bootstrap_nodes, "");
    pack.set_bool(lt::settings_pack::enable_lsd, false);
    pack.set_bool(lt::settings_pack::enable_upnp, false);
    pack.set_bool(lt::settings_pack::enable_natpmp, false);
    // Every peer of a loopback swarm has the same address.
    pack.set_bool(lt::settings_pack::allow_multiple_connections_per_ip, true);
  }
  // Outgoing connections use TCP: libtorrent would try uTP first, which is
  // several times slower on fast links (incoming uTP is still accepted).
  pack.set_bool(lt::settings_pack::enable_outgoing_utp, false);
  // Throughput: larger request queues and send buffers than the defaults.
  pack.set_int(lt::settings_pack::max_out_request_queue, 1500);
  pack.set_int(lt::settings_pack::max_allowed_in_request_queue, 2000);
  pack.set_int(lt::settings_pack::send_buffer_watermark, 4 * 1024 * 1024);
  pack.set_int(lt::settings_pack::send_buffer_watermark_factor, 150);
  pack.set_int(lt::settings_pack::urlseed_max_request_bytes, 4 * 1024 * 1024);

  auto e = std::make_unique<Engine>();
  try {
    lt::session_params params(pack);
    e->session = std::make_unique<lt::session>(std::move(params));
  } catch (...) {
    return 0;
  }
  // Listening is asynchronous: wait for the TCP listen socket's verdict.
  // The IPv4 socket comes first; its verdict decides.
  bool ok = false;
  bool decided = WaitForAlert(*e->session, kStartupWait, [&](lt::alert* a) {
    if (auto* s = lt::alert_cast<lt::listen_succeeded_alert>(a)) {
      if (s->socket_type == lt::socket_type_t::tcp && s->address.is_v4()) return ok = true;
    } else if (auto* f = lt::alert_cast<lt::listen_failed_alert>(a)) {
      if (f->socket_type == lt::socket_type_t::tcp && f->address.is_v4()) return true;
    }
    return false;
  });
  if (!decided) ok = e->session->listen_port() != 0;
  if (!ok || e->session->listen_port() == 0) {
    e->session.reset();
    return 0;
  }
  // Rate limits apply to every peer, loopback and LAN included (libtorrent
  // exempts local networks by default).
  lt::ip_filter classes;
  classes.add_rule(lt::make_address("0.0.0.0"), lt::make_address("255.255.255.255"),
                   1u << static_cast<std::uint32_t>(lt::session::global_peer_class_id));
  classes.add_rule(lt::make_address("::"), lt::make_address("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"),
                   1u << static_cast<std::uint32_t>(lt::session::global_peer_class_id));
  e->session->set_peer_class_filter(classes);

  g_engine = e.release();
  g_engine->sampler = std::thread(SamplerLoop, g_engine);
  return 1;
}

DLBT_API unsigned short DLBT_GetListenPort(void) {
  if (!g_engine) return 0;
  return g_engine->session->listen_port();
}

// Marks the peers at this address (or the host's addresses) as server peers.
DLBT_API void DLBT_AddServerIP(const char* address) {
  if (!g_engine || !address) return;
  auto addrs = Resolve(address);
  std::lock_guard<std::mutex> lock(g_engine->mutex);
  g_engine->serverAddresses.insert(addrs.begin(), addrs.end());
}

DLBT_API void DLBT_SetUserAgent(const char* agent) {
  if (!agent) return;
  Apply([&](lt::settings_pack& p) {
  p.set_str(lt::settings_pack::user_agent, agent);
  });
}

// Turns the DHT on (it shares the listen port; the argument is not needed).
// Confined to loopback, the DHT stays off: it would only bootstrap from the
// internet.
DLBT_API void DLBT_DHT_Start(unsigned int) {
  Apply([&](lt::settings_pack& p) {
  const bool on = !LoopbackOnly();
  p.set_bool(lt::settings_pack::enable_dht, on);
  if (on)
    p.set_str(lt::settings_pack::dht_bootstrap_nodes,
              "dht.libtorrent.org:25401,router.bittorrent.com:6881,dht.transmissionbt.com:6881");
  });
}

// Protocol encryption. level: 0 plaintext only; 1 or 2 encryption enabled
// (encrypted handshake offered, plain peers still accepted, payload stays plain
// unless the other side requires RC4); 3 and above encryption required.
// option: 0 outgoing connections, 1 incoming connections, other values both.
DLBT_API void DLBT_SetEncryptSetting(int level, int option) {
  int policy = level <= 0 ? lt::settings_pack::pe_disabled
               : level >= 3 ? lt::settings_pack::pe_forced
                            : lt::settings_pack::pe_enabled;
  Apply([&](lt::settings_pack& p) {
  if (option != 1) p.set_int(lt::settings_pack::out_enc_policy, policy);
  if (option != 0) p.set_int(lt::settings_pack::in_enc_policy, policy);
  p.set_int(lt::settings_pack::allowed_enc_level,
            level >= 3 ? lt::settings_pack::pe_rc4 : lt::settings_pack::pe_both);
  p.set_bool(lt::settings_pack::prefer_rc4, level >= 3);
  });
}

// Disguising peer traffic as HTTP has no libtorrent counterpart: nothing to do.
DLBT_API void DLBT_SetP2PTransferAsHttp(int, int) {}

// Cache size in KiB: libtorrent 2.0 caches through the operating system's page
// cache, so the figure bounds the bytes queued for writing to disk.
DLBT_API void DLBT_SetMaxCacheSize(unsigned int size) {
  if (size == 0) return;
  Apply([&](lt::settings_pack& p) {
  p.set_int(lt::settings_pack::max_queued_disk_bytes,
            static_cast<int>(std::min<unsigned long long>(size * 1024ull, 1ull << 30)));
  });
}

DLBT_API void DLBT_SetMaxTotalConnection(int limit) {
  if (limit <= 0) return;  // no usable limit: keep libtorrent's default
  Apply([&](lt::settings_pack& p) {
  p.set_int(lt::settings_pack::connections_limit, limit);
  });
}

// libtorrent 2.0 has no half-open connection limit; the nearest setting is the
// number of connection attempts per second.
DLBT_API void DLBT_SetMaxHalfOpenConnection(int limit) {
  if (limit <= 0) return;
  Apply([&](lt::settings_pack& p) {
  p.set_int(lt::settings_pack::connection_speed, limit);
  });
}

// Creates the task. The trailing arguments (reserved string and seven
// integers) select options of the original engine that this one does not have.
DLBT_API DLBT_HANDLE DLBT_Downloader_Initialize_FromBuffer(const unsigned char* torrent, unsigned int size,
                                                           const wchar_t* saveFolder, const char*, int, int,
                                                           int, int, int, int, int) {
  if (!g_engine || !torrent || size == 0 || !saveFolder) return 0;
  std::string folder = kvdl::ToUtf8(saveFolder);
  if (folder.empty()) return 0;
  lt::error_code ec;
  auto info = std::make_shared<lt::torrent_info>(
      lt::span<char const>(reinterpret_cast<const char*>(torrent), size), ec, lt::from_span);
  if (ec || !info->is_valid() || info->num_files() <= 0) return 0;
  std::error_code fec;
  std::filesystem::create_directories(folder, fec);

  lt::add_torrent_params atp;
  atp.ti = info;
  atp.save_path = folder;
  atp.storage_mode = lt::storage_mode_sparse;
  atp.flags &= ~(lt::torrent_flags::auto_managed | lt::torrent_flags::paused);
  atp.flags &= ~lt::torrent_flags::duplicate_is_error;
  const DLBT_HANDLE id = g_engine->nextHandle;
  Engine* engine = g_engine;
  atp.extensions.push_back([engine, id](lt::torrent_handle const&, lt::client_data_t) {
    return std::make_shared<ClosingWatch>(engine, id);
  });
  lt::torrent_handle h;
  try {
    h = g_engine->session->add_torrent(std::move(atp), ec);
  } catch (...) {
    return 0;
  }
  if (ec || !h.is_valid()) return 0;
  for (auto& [other, t] : g_engine->tasks)
    if (t.handle == h) return other;  // the same torrent again: the same task
  if (++g_engine->nextHandle == 0) g_engine->nextHandle = 1;
  std::lock_guard<std::mutex> lock(g_engine->mutex);
  Task& t = g_engine->tasks[id];
  t.handle = h;
  t.info = info;
  return id;
}

// Connections per mirror (1 to 16) for mirrors added before and after.
DLBT_API void DLBT_Downloader_SetMaxSessionPerHttp(DLBT_HANDLE task, int count) {
  Task* t = FindTask(task);
  if (!t) return;
  int n = std::clamp(count, 1, kMaxSessionsPerMirror);
  if (n > t->sessionsPerMirror)
    for (const auto& m : t->mirrors) AddMirrorConnections(*t, m, t->sessionsPerMirror, n);
  t->sessionsPerMirror = std::max(t->sessionsPerMirror, n);
  UpdateWebSeedLimit();
}

// Adds an HTTP mirror as a web seed; a mirror added again is ignored.
DLBT_API void DLBT_Downloader_AddHttpDownload(DLBT_HANDLE task, const char* url) {
  Task* t = FindTask(task);
  if (!t || !url) return;
  std::string u = url;
  if (u.rfind("http://", 0) != 0 && u.rfind("https://", 0) != 0) return;  // "", "None", ...
  if (std::find(t->mirrors.begin(), t->mirrors.end(), u) != t->mirrors.end()) return;
  t->mirrors.push_back(u);
  AddMirrorConnections(*t, u, 0, t->sessionsPerMirror);
  UpdateWebSeedLimit();
}

// Connects to a peer (numeric address or host name). libtorrent keeps one
// entry per peer, so a peer added again is not connected twice.
DLBT_API void DLBT_Downloader_AddPeerSource(DLBT_HANDLE task, const char* address, unsigned int port) {
  Task* t = FindTask(task);
  if (!t || !address || port == 0 || port > 65535) return;
  for (const auto& a : Resolve(address))
    t->handle.connect_peer(lt::tcp::endpoint(a, static_cast<unsigned short>(port)));
}

DLBT_API int DLBT_Downloader_GetState(DLBT_HANDLE task) {
  lt::torrent_status st;
  if (!TaskStatus(task, st)) return DLBT_STATE_OTHER;
  if (st.flags & lt::torrent_flags::paused) return DLBT_STATE_PAUSED;
  switch (st.state) {
    case lt::torrent_status::checking_files:
    case lt::torrent_status::checking_resume_data:
      return DLBT_STATE_CHECKING;
    case lt::torrent_status::downloading:
      return DLBT_STATE_DOWNLOADING;
    case lt::torrent_status::finished:
      return DLBT_STATE_FINISHED;
    case lt::torrent_status::seeding:
      return DLBT_STATE_SEEDING;
    default:
      return DLBT_STATE_OTHER;
  }
}

// Percent done; while checking, percent of the files checked.
DLBT_API float DLBT_Downloader_GetProgress(DLBT_HANDLE task) {
  lt::torrent_status st;
  if (!TaskStatus(task, st)) return 0.0f;
  return std::clamp(st.progress * 100.0f, 0.0f, 100.0f);
}

// Bytes of the wanted files that are on disk and verified.
DLBT_API unsigned long long DLBT_Downloader_GetDownloadedBytes(DLBT_HANDLE task) {
  lt::torrent_status st;
  if (!TaskStatus(task, st)) return DLBT_NO_VALUE;
  return static_cast<unsigned long long>(st.total_wanted_done);
}

DLBT_API unsigned long long DLBT_Downloader_GetTotalFileSize(DLBT_HANDLE task) {
  Task* t = FindTask(task);
  if (!t) return DLBT_NO_VALUE;
  return static_cast<unsigned long long>(t->info->total_size());
}

DLBT_API unsigned int DLBT_Downloader_GetDownloadSpeed(DLBT_HANDLE task) {
  lt::torrent_status st;
  if (!TaskStatus(task, st) || (st.flags & lt::torrent_flags::paused)) return 0;
  return static_cast<unsigned int>(std::max(0, st.download_payload_rate));
}

DLBT_API void DLBT_Downloader_Pause(DLBT_HANDLE task) {
  if (Task* t = FindTask(task)) t->handle.pause();
}

// Resuming also clears an error (a disk error pauses the task), so that the
// user's Resume retries.
DLBT_API void DLBT_Downloader_Resume(DLBT_HANDLE task) {
  if (Task* t = FindTask(task)) {
    t->handle.clear_error();
    t->handle.resume();
  }
}

DLBT_API int DLBT_Downloader_IsPaused(DLBT_HANDLE task) {
  Task* t = FindTask(task);
  if (!t) return 0;
  try {
    return (t->handle.flags() & lt::torrent_flags::paused) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

// The torrent's name (for a single-file torrent, the file's name). With a null
// buffer, *length receives the characters needed, terminator included; with a
// buffer, *length gives its size in characters and receives the characters
// written, terminator included. Non-zero: no task, no length, or buffer too
// small (then *length holds the size needed).
DLBT_API int DLBT_Downloader_GetTorrentName(DLBT_HANDLE task, wchar_t* buffer, int* length) {
  Task* t = FindTask(task);
  if (!t || !length) return -1;
  std::wstring name = kvdl::FromUtf8(t->info->name());
  int needed = static_cast<int>(name.size()) + 1;
  if (!buffer) {
    *length = needed;
    return 0;
  }
  if (*length < needed) {
    *length = needed;
    return -2;
  }
  std::copy(name.begin(), name.end(), buffer);
  buffer[name.size()] = L'\0';
  *length = needed;
  return 0;
}

// Removes the task; with deleteFiles = 1 also its files (and the folders the
// torrent created, once empty). Returns when libtorrent has done so.
DLBT_API void DLBT_Downloader_Release(DLBT_HANDLE task, int deleteFiles) {
  Task* t = FindTask(task);
  if (!t) return;
  Engine& e = *g_engine;
  Sample(e, false);  // count the last bytes of its connections
  lt::torrent_handle h = t->handle;
  lt::torrent_status st;
  try {
    st = h.status();
  } catch (...) {
  }
  {
    std::lock_guard<std::mutex> lock(e.mutex);
    e.releasedDownloaded += static_cast<std::uint64_t>(std::max<std::int64_t>(0, st.total_payload_download));
    e.releasedUploaded += static_cast<std::uint64_t>(std::max<std::int64_t>(0, st.total_payload_upload));
    e.tasks.erase(task);
    for (auto it = e.seen.begin(); it != e.seen.end();)
      it = it->first.task == task ? e.seen.erase(it) : std::next(it);
  }
  const lt::info_hash_t ih = h.info_hashes();
  e.session->remove_torrent(h, deleteFiles ? lt::session::delete_files : lt::remove_flags_t{});
  WaitForAlert(*e.session, kReleaseWait, [&](lt::alert* a) {
    if (deleteFiles) {
      if (auto* d = lt::alert_cast<lt::torrent_deleted_alert>(a)) return d->info_hashes == ih;
      if (auto* f = lt::alert_cast<lt::torrent_delete_failed_alert>(a)) return f->info_hashes == ih;
      return false;
    }
    if (auto* r = lt::alert_cast<lt::torrent_removed_alert>(a)) return r->info_hashes == ih;
    return false;
  });
}

DLBT_API void DLBT_GetKernelInfo(void* kernelRecord) {
  if (!kernelRecord) return;
  DLBT_KERNEL_INFO k;
  std::memset(&k, 0, sizeof k);
  if (g_engine) {
    Engine& e = *g_engine;
    Sample(e, false);
    std::uint64_t down = 0, up = 0;
    std::uint32_t upSpeed = 0;
    for (auto& [id, t] : e.tasks) {
      try {
        lt::torrent_status st = t.handle.status();
        down += static_cast<std::uint64_t>(std::max<std::int64_t>(0, st.total_payload_download));
        up += static_cast<std::uint64_t>(std::max<std::int64_t>(0, st.total_payload_upload));
        upSpeed += static_cast<std::uint32_t>(std::max(0, st.upload_payload_rate));
      } catch (...) {
      }
    }
    std::lock_guard<std::mutex> lock(e.mutex);
    k.uploadSpeed = upSpeed;
    k.totalDownloaded = down + e.releasedDownloaded;
    k.totalUploaded = up + e.releasedUploaded;
    k.httpDownloaded = e.sourceBytes[kHttp];
    k.serverPeerDownloaded = e.sourceBytes[kServer];
    k.peerDownloaded = e.sourceBytes[kPeer];
    k.httpSpeed = e.sourceSpeed[kHttp];
    k.serverPeerSpeed = e.sourceSpeed[kServer];
    k.peerSpeed = e.sourceSpeed[kPeer];
    k.connectionSeconds = e.connectionSeconds;
  }
  std::memcpy(kernelRecord, &k, sizeof k);
}

DLBT_API int DLBT_GetDownloaderInfo(DLBT_HANDLE task, void* downloaderRecord) {
  if (!downloaderRecord) return -1;
  lt::torrent_status st;
  if (!TaskStatus(task, st)) return -1;
  DLBT_DOWNLOADER_INFO d;
  std::memset(&d, 0, sizeof d);
  d.finished = std::clamp(st.progress * 100.0f, 0.0f, 100.0f);
  d.connections = st.num_peers;
  if (!(st.flags & lt::torrent_flags::paused)) {  // a paused task's rates only decay
    d.downloadSpeed = static_cast<std::uint32_t>(std::max(0, st.download_payload_rate));
    d.uploadSpeed = static_cast<std::uint32_t>(std::max(0, st.upload_payload_rate));
  }
  d.uploaded = static_cast<std::uint64_t>(std::max<std::int64_t>(0, st.total_payload_upload));
  std::memcpy(downloaderRecord, &d, sizeof d);
  return 0;
}

// Stops the statistics thread and all transfers; the session still exists.
DLBT_API void DLBT_PreShutdown(void) {
  if (!g_engine) return;
  StopSampler(*g_engine);
  g_engine->session->pause();
}

// Destroys the session; its destructor joins every libtorrent thread, so the
// module can be unloaded afterwards. DLBT_Startup may be called again.
DLBT_API void DLBT_Shutdown(void) {
  if (!g_engine) return;
  StopSampler(*g_engine);
  g_engine->tasks.clear();
  g_engine->session.reset();
  delete g_engine;
  g_engine = nullptr;
  PendingSettings() = lt::settings_pack();
}

// Tool extensions: session-wide rate limits in bytes per second, 0 = none.
DLBT_API void DLBT_SetUploadLimit(unsigned int bytesPerSecond) {
  Apply([&](lt::settings_pack& p) {
  p.set_int(lt::settings_pack::upload_rate_limit, static_cast<int>(std::min(bytesPerSecond, 0x7FFFFFFFu)));
  });
}

DLBT_API void DLBT_SetDownloadLimit(unsigned int bytesPerSecond) {
  Apply([&](lt::settings_pack& p) {
  p.set_int(lt::settings_pack::download_rate_limit, static_cast<int>(std::min(bytesPerSecond, 0x7FFFFFFFu)));
  });
}

}  // extern "C"
