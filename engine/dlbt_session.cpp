// Entry points: start-up and shutdown of the session, and its settings.

#include "dlbt_disk_io.h"
#include "dlbt_engine.h"
#include "dlbt_guard.h"
#include "dlbt_listen_port.h"
#include "dlbt_mirrors.h"
#include "dlbt_peer_guard.h"
#include "dlbt_resume.h"
#include "dlbt_piece_blame.h"
#include "dlbt_source_log.h"
#include "dlbt_statistics.h"

#include <libtorrent/alert_types.hpp>
#include <libtorrent/extensions/ut_metadata.hpp>
#include <libtorrent/extensions/ut_pex.hpp>
#include <libtorrent/ip_filter.hpp>
#include <libtorrent/session_params.hpp>

#include <algorithm>

using namespace dlbt::internal;

namespace {

// Start-up of a transfer: libtorrent connects peers and web seeds on its
// tick (500 ms by default), so a new task would wait up to half a second for
// its first byte; every 50 ms it is under 0.1 s.
void TuneStart(lt::settings_pack& pack) {
  pack.set_int(lt::settings_pack::tick_interval, 50);
}

// Files are written and read with pwrite/pread, not through memory maps:
// mapped storage keeps every page it wrote resident (a 512 MiB download grew
// the process by about 600 MiB, the plain calls by under 64 MiB). The storage
// is the module's own (dlbt_disk_io.h): libtorrent's plain-file storage opens
// and closes the file for every block and hashes on the network thread.
lt::disk_io_constructor_type DiskIoFor(Engine& e) {
  return [&e](lt::io_context& ioc, lt::settings_interface const&,
              lt::counters&) -> std::unique_ptr<lt::disk_interface> {
    auto disk = std::make_unique<DiskIo>(ioc);
    e.disk = disk.get();
    return disk;
  };
}

// A session on the settings' listen interfaces, once its IPv4 TCP socket
// listens (listening is asynchronous; the IPv4 socket comes first and its
// verdict decides); null when it could not be made or does not listen.
std::unique_ptr<Engine> StartListening(const lt::settings_pack& pack, int connectionLimit) {
  auto e = std::make_unique<Engine>();
  e->peerGuard = std::make_shared<PeerGuard>(connectionLimit);
  try {
    lt::session_params params(pack, {});
    params.disk_io_constructor = DiskIoFor(*e);
    e->session = std::make_unique<lt::session>(std::move(params));
    // Blame for failed pieces (dlbt_piece_blame.h): libtorrent's smart ban
    // (only the peer that sent a failed piece's bad blocks is banned, not
    // every peer that had a share in it) and its trust points, neither of
    // them pinning a mirror's bad data on a peer.
    e->session->add_extension(&CreatePieceBlame);
    e->session->add_extension(&lt::create_ut_metadata_plugin);
    e->session->add_extension(&lt::create_ut_pex_plugin);
    e->session->add_extension(e->peerGuard);
    e->session->add_extension(std::make_shared<SourceFailureLog>());
  } catch (...) {
    return nullptr;
  }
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
  if (!ok || e->session->listen_port() == 0) return nullptr;
  return e;
}

// Tasks still there at the end keep their resume data.
void PauseAndSaveAll(Engine& e) {
  if (e.session->is_paused()) return;  // saved already
  e.session->pause();
  for (auto& [id, t] : e.tasks) SaveResumeData(*e.session, t.handle);
}

}  // namespace

extern "C" {

// Firewall registration has no meaning on Linux: nothing to register, success.
DLBT_API int DLBT_AddAppToWindowsXPFirewall(const wchar_t*, const wchar_t*) { return 1; }

// The old Windows half-open connection limit does not exist on Linux:
// 0 = "nothing to change", and a change request changes nothing.
DLBT_API unsigned int DLBT_GetCurrentXPLimit(void) { return 0; }
DLBT_API int DLBT_ChangeXPConnectionLimit(unsigned int) { return 0; }

// Starts the session listening on `port` (0 = a free port) on every interface. The protocol
// name and swarm identifier are accepted and not used: peers speak standard
// BitTorrent so that any client can join the swarm.
DLBT_API int DLBT_Startup(unsigned int port, const char*, void*, const char*) {
  return Guarded(0, [&]() -> int {
    if (g_engine) return 1;  // already started
    if (port > 65535 || LoopbackSettingRefused()) return 0;
    const std::string loopbackAddress = LoopbackAddress();
    const bool loopback = !loopbackAddress.empty();
    const std::string testHost = TestHostAddress();
    const std::string listenAddress = loopback ? loopbackAddress : "0.0.0.0";

    lt::settings_pack pack = PendingSettings();
    pack.set_int(lt::settings_pack::max_retry_port_bind, 0);
    pack.set_bool(lt::settings_pack::listen_system_port_fallback, false);
    pack.set_int(lt::settings_pack::alert_mask,
                 static_cast<int>(static_cast<std::uint32_t>(
                     lt::alert_category::error | lt::alert_category::status | lt::alert_category::storage)));
    if (!pack.has_val(lt::settings_pack::enable_dht)) pack.set_bool(lt::settings_pack::enable_dht, false);
    // Players behind one NAT (a household, a cafe) find each other on their
    // own network and fetch from each other there, not each over the line;
    // the operator's seeder sees all of them from one address.
    pack.set_bool(lt::settings_pack::enable_lsd, true);
    pack.set_bool(lt::settings_pack::allow_multiple_connections_per_ip, true);
    if (loopback) {
      pack.set_str(lt::settings_pack::outgoing_interfaces, loopbackAddress);
      pack.set_bool(lt::settings_pack::enable_dht, false);
      pack.set_str(lt::settings_pack::dht_bootstrap_nodes, "");
      pack.set_bool(lt::settings_pack::enable_lsd, false);
      pack.set_bool(lt::settings_pack::enable_upnp, false);
      pack.set_bool(lt::settings_pack::enable_natpmp, false);
    }
    if (!testHost.empty() && !loopback) {
      // A test host listens as any machine does (on every interface: its
      // loopback and its own address), sends from its address alone and asks
      // nobody outside the test network for anything.
      pack.set_str(lt::settings_pack::outgoing_interfaces, testHost);
      pack.set_bool(lt::settings_pack::enable_dht, false);
      pack.set_str(lt::settings_pack::dht_bootstrap_nodes, "");
      pack.set_bool(lt::settings_pack::enable_lsd, TestHostLsd());
      pack.set_bool(lt::settings_pack::enable_upnp, false);
      pack.set_bool(lt::settings_pack::enable_natpmp, false);
    }
    // Outgoing connections use TCP (incoming uTP is accepted). uTP would be
    // faster from Transmission 3.00, which serves a TCP peer once per 500 ms
    // (at most 512 blocks): after its first byte 64 MiB took 13.6 s over TCP
    // against 1.2 s over uTP on loopback, 10.7 s against 9.2 s on 8 MiB/s
    // links. But with uTP first, engines on the test network hung at
    // shutdown (libtorrent's session destructor waiting on its network
    // thread, Network.mirrors-fill, two runs of two), a peer that speaks TCP
    // alone is reached 4 s late, and from libtorrent seeders it is 3 % slower.
    // bench/README.md, "TCP and uTP".
    pack.set_bool(lt::settings_pack::enable_outgoing_utp, false);
    // Throughput: larger request queues and send buffers than the defaults.
    pack.set_int(lt::settings_pack::max_out_request_queue, 1500);
    pack.set_int(lt::settings_pack::max_allowed_in_request_queue, 2000);
    pack.set_int(lt::settings_pack::send_buffer_watermark, 4 * 1024 * 1024);
    pack.set_int(lt::settings_pack::send_buffer_watermark_factor, 150);
    pack.set_int(lt::settings_pack::urlseed_max_request_bytes, 4 * 1024 * 1024);
    // Bad sources (the smart ban itself is added to the session below):
    // a peer that sent part of a failed piece downloads whole pieces alone
    // until one passes, so the next failure names the sender.
    pack.set_bool(lt::settings_pack::use_parole_mode, true);
    // A mirror that stalls mid-body is given up after 10 s (not 20 s), and one
    // that fails is tried again after 30 s, not sooner: no busy loop on it.
    pack.set_int(lt::settings_pack::urlseed_timeout, 10);
    pack.set_int(lt::settings_pack::urlseed_wait_retry, 30);
    // A peer whose connection failed is tried again after 5 s times its
    // failures, not 60 s: the sources are few (the operator's seeders), and a
    // connection that ended with a disk error must not hold the player's
    // Resume back for a minute.
    pack.set_int(lt::settings_pack::min_reconnect_time, 5);
    // https trackers and mirrors only with a certificate that the system's
    // authorities vouch for and that names the host (libtorrent's default,
    // kept so here).
    pack.set_bool(lt::settings_pack::validate_https_trackers, true);
    TuneStart(pack);

    // The settings keep the player's limit; libtorrent gets room beyond it.
    const int connectionLimit = pack.get_int(lt::settings_pack::connections_limit);
    pack.set_int(lt::settings_pack::connections_limit, PeerGuard::SocketLimit(connectionLimit));
    // Every listen socket gets the same port (see dlbt_listen_port.h). The
    // port is picked before the session binds it, so another program may take
    // it in between: then a new one is picked.
    std::unique_ptr<Engine> e;
    for (int attempt = 0; attempt < (port == 0 ? 3 : 1) && !e; ++attempt) {
      const unsigned short chosen = port != 0 ? static_cast<unsigned short>(port) : FreePortOnEveryInterface(listenAddress);
      if (chosen == 0) return 0;
      const std::string p = std::to_string(chosen);
      pack.set_str(lt::settings_pack::listen_interfaces,
                   loopback ? loopbackAddress + ":" + p : "0.0.0.0:" + p + ",[::]:" + p);
      e = StartListening(pack, connectionLimit);
    }
    if (!e) return 0;
    // Rate limits apply to every peer, loopback and LAN included (libtorrent
    // exempts local networks by default).
    lt::ip_filter classes;
    classes.add_rule(lt::make_address("0.0.0.0"), lt::make_address("255.255.255.255"),
                     1u << static_cast<std::uint32_t>(lt::session::global_peer_class_id));
    classes.add_rule(lt::make_address("::"), lt::make_address("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"),
                     1u << static_cast<std::uint32_t>(lt::session::global_peer_class_id));
    e->session->set_peer_class_filter(classes);

    g_engine = e.release();
    // Through a lambda: std::thread's state for a function taking Engine* would
    // be a library template instance of default visibility, and so exported.
    g_engine->sampler = std::thread([engine = g_engine] { SamplerLoop(engine); });
    return 1;
  });
}

DLBT_API unsigned short DLBT_GetListenPort(void) {
  return Guarded(static_cast<unsigned short>(0), [&]() -> unsigned short {
    if (!g_engine) return 0;
    return g_engine->session->listen_port();
  });
}

// Marks the peers at this address (or the host's addresses) as server peers.
DLBT_API void DLBT_AddServerIP(const char* address) {
  Guarded([&] {
    if (!g_engine || !address) return;
    auto addrs = Resolve(address);
    std::lock_guard<std::mutex> lock(g_engine->mutex);
    g_engine->serverAddresses.insert(addrs.begin(), addrs.end());
  });
}

DLBT_API void DLBT_SetUserAgent(const char* agent) {
  Guarded([&] {
    if (!agent) return;
    Apply([&](lt::settings_pack& p) {
      p.set_str(lt::settings_pack::user_agent, agent);
    });
  });
}

// Turns the DHT on (it shares the listen port; the argument is not needed).
// Confined to loopback or to a test host, the DHT stays off: it would only
// bootstrap from the internet.
DLBT_API void DLBT_DHT_Start(unsigned int) {
  Guarded([&] {
    Apply([&](lt::settings_pack& p) {
      const bool on = !LoopbackOnly() && TestHostAddress().empty();
      p.set_bool(lt::settings_pack::enable_dht, on);
      if (on)
        p.set_str(lt::settings_pack::dht_bootstrap_nodes,
                  "dht.libtorrent.org:25401,router.bittorrent.com:6881,dht.transmissionbt.com:6881");
    });
  });
}

// Protocol encryption. level: 0 plaintext only; 1 or 2 encryption enabled
// (encrypted handshake offered, plain peers still accepted, payload stays plain
// unless the other side requires RC4); 3 and above encryption required.
// option: 0 outgoing connections, 1 incoming connections, other values both.
DLBT_API void DLBT_SetEncryptSetting(int level, int option) {
  Guarded([&] {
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
  });
}

// Disguising peer traffic as HTTP has no libtorrent counterpart: nothing to do.
DLBT_API void DLBT_SetP2PTransferAsHttp(int, int) {}

// Cache size in KiB: libtorrent 2.0 caches through the operating system's page
// cache, so the figure bounds the bytes queued for writing to disk (the
// module's storage queues none: it writes each block as it arrives).
DLBT_API void DLBT_SetMaxCacheSize(unsigned int size) {
  Guarded([&] {
    if (size == 0) return;
    Apply([&](lt::settings_pack& p) {
      p.set_int(lt::settings_pack::max_queued_disk_bytes,
                static_cast<int>(std::min<unsigned long long>(size * 1024ull, 1ull << 30)));
    });
  });
}

DLBT_API void DLBT_SetMaxTotalConnection(int limit) {
  Guarded([&] {
    if (limit <= 0) return;  // no usable limit: keep libtorrent's default
    PendingSettings().set_int(lt::settings_pack::connections_limit, limit);
    if (!g_engine) return;
    g_engine->peerGuard->SetConnectionLimit(limit);
    lt::settings_pack p;
    p.set_int(lt::settings_pack::connections_limit, PeerGuard::SocketLimit(limit));
    g_engine->session->apply_settings(std::move(p));
  });
}

// libtorrent 2.0 has no half-open connection limit; the nearest setting is the
// number of connection attempts per second.
DLBT_API void DLBT_SetMaxHalfOpenConnection(int limit) {
  Guarded([&] {
    if (limit <= 0) return;
    Apply([&](lt::settings_pack& p) {
      p.set_int(lt::settings_pack::connection_speed, limit);
    });
  });
}

// Stops the statistics thread and all transfers; the session still exists.
DLBT_API void DLBT_PreShutdown(void) {
  Guarded([&] {
    if (!g_engine) return;
    StopSampler(*g_engine);
    PauseAndSaveAll(*g_engine);
  });
}

// Destroys the session; its destructor joins every libtorrent thread, so the
// module can be unloaded afterwards. DLBT_Startup may be called again.
DLBT_API void DLBT_Shutdown(void) {
  Guarded([&] {
    if (!g_engine) return;
    StopSampler(*g_engine);
    StopRedirectProbes(*g_engine);
    PauseAndSaveAll(*g_engine);
    g_engine->tasks.clear();
    g_engine->session.reset();
    g_engine->disk = nullptr;
    delete g_engine;
    g_engine = nullptr;
    PendingSettings() = lt::settings_pack();
  });
}

// Tool extensions: session-wide rate limits in bytes per second, 0 = none.
DLBT_API void DLBT_SetUploadLimit(unsigned int bytesPerSecond) {
  Guarded([&] {
    Apply([&](lt::settings_pack& p) {
      p.set_int(lt::settings_pack::upload_rate_limit, static_cast<int>(std::min(bytesPerSecond, 0x7FFFFFFFu)));
    });
  });
}

DLBT_API void DLBT_SetDownloadLimit(unsigned int bytesPerSecond) {
  Guarded([&] {
    Apply([&](lt::settings_pack& p) {
      p.set_int(lt::settings_pack::download_rate_limit, static_cast<int>(std::min(bytesPerSecond, 0x7FFFFFFFu)));
    });
  });
}

}  // extern "C"
