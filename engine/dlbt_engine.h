// The engine module DLBT.so: the engine interface of dlbt_api.h on
// libtorrent-rasterbar 2.0.
//
// One libtorrent session per process (DLBT_Startup .. DLBT_Shutdown); tasks are
// torrents in it, named by small integer handles. HTTP mirrors are web seeds
// (BEP 19). Every connection carries a small plugin that adds the growth of its
// own byte counters to its source (mirror, server peer, other peer) once a
// second and when it closes, so the totals only grow and count each byte that
// arrived once, through reconnects and pauses. A statistics thread samples the
// connections four times a second for speeds and connection-seconds, drops
// mirrors that sent bad data and reconnects peer sources that dropped.
//
// Calls come from one thread (the program's window thread); a mutex still
// guards the state shared with the statistics thread.
//
// This header holds the state the module's sources share. Everything here is
// internal: the module is built with hidden visibility, so only the DLBT_API
// entry points are exported.
#pragma once

#include "dlbt_api.h"
#include "dlbt_job_threads.h"
#include "dlbt_mirror_fill.h"

#include <libtorrent/address.hpp>
#include <libtorrent/alert.hpp>
#include <libtorrent/peer_info.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/settings_pack.hpp>
#include <libtorrent/socket.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace dlbt::internal {

namespace lt = libtorrent;
using Clock = std::chrono::steady_clock;

constexpr int kMaxSessionsPerMirror = 16;
constexpr auto kStartupWait = std::chrono::seconds(5);
constexpr auto kReleaseWait = std::chrono::seconds(30);
constexpr auto kSamplePeriod = std::chrono::milliseconds(250);

// The address DLBT_LOOPBACK_ONLY confines the engine to; empty when unconfined.
std::string LoopbackAddress();
bool LoopbackOnly();
// True, with the reason in the log, when DLBT_LOOPBACK_ONLY is set to a value
// that confines nothing ("::1", a typo): the engine is not started, as it was
// meant to stay on this machine and would not.
bool LoopbackSettingRefused();

// DLBT_TEST_HOST: the address of a host of a test network the engine runs on
// (empty when not set): it sends from that address alone and starts no DHT,
// UPnP or NAT-PMP; local service discovery only with DLBT_TEST_HOST_LSD=1.
std::string TestHostAddress();
bool TestHostLsd();

// Addresses of a numeric address or a host name; empty when it names nothing.
std::vector<lt::address> Resolve(const std::string& name);

class DiskIo;
class InitialSeeding;
class PeerGuard;

enum Source { kHttp = 0, kServer = 1, kPeer = 2 };

// Mirrors, peer sources and the figures of a task; guarded by Engine::mutex.
struct Task {
  lt::torrent_handle handle;
  std::shared_ptr<const lt::torrent_info> info;
  std::vector<std::string> mirrors;  // in use: as given (stripped form) or where they redirect, in order
  std::set<std::string> givenMirrors;  // every mirror given (encoded): each is looked at once
  std::set<std::string> droppedMirrors;  // sent bad data: never used again
  std::set<lt::tcp::endpoint> peerSources;  // reconnected when they drop
  std::set<lt::tcp::endpoint> bannedSources;  // banned, maybe for a mirror's data
  // Mirrors (host and port) whose connection libtorrent closed for good
  // reason, with the reason: set aside by the next sample. Written on
  // libtorrent's network thread, read by the sampler.
  std::map<lt::tcp::endpoint, std::string_view> mirrorsToSetAside;
  int sessionsPerMirror = 1;
  // Set when the mirrors only fill (DLBT_HTTP_FILL): it connects and
  // disconnects them; without it they are connected all the time.
  std::optional<MirrorFill> fill;
  std::uint64_t uploaded = 0;  // payload bytes, whole run
  std::shared_ptr<InitialSeeding> initialSeeding;  // added when the seeder first asks for it
};

struct Engine {
  std::unique_ptr<lt::session> session;
  DiskIo* disk = nullptr;  // the session's storage, owned by the session
  std::map<DLBT_HANDLE, Task> tasks;
  DLBT_HANDLE nextHandle = 1;
  std::set<lt::address> serverAddresses;
  std::shared_ptr<PeerGuard> peerGuard;  // added to the session at start

  // Guards the statistics below and changes to `tasks`, which the sampler
  // thread reads. Counts are payload bytes of the whole run, released tasks
  // included.
  std::mutex mutex;
  // Held for a whole sample, so two samples never interleave.
  std::mutex sampleMutex;
  std::uint64_t sourceBytes[3] = {0, 0, 0};
  std::uint64_t uploaded = 0;
  std::uint32_t sourceSpeed[3] = {0, 0, 0};
  std::uint32_t connectionSeconds = 0;

  // Follows the redirects of each new mirror before it is used
  // (dlbt_mirror_redirects.h); made with the first mirror.
  std::unique_ptr<JobThreads> redirectProbes;
  std::atomic<bool> probesStopping{false};

  std::thread sampler;
  std::mutex stopMutex;  // guards `stopping`, with stopCv waking the sampler
  std::condition_variable stopCv;
  bool stopping = false;
};

extern Engine* g_engine;  // created by DLBT_Startup, destroyed by DLBT_Shutdown

// Settings made before DLBT_Startup are kept here and applied at start.
lt::settings_pack& PendingSettings();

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

Task* FindTask(DLBT_HANDLE h);

bool TaskStatus(DLBT_HANDLE h, lt::torrent_status& st);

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

}  // namespace dlbt::internal
