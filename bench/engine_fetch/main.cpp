// dlbt-fetch: one download through the engine module, timed.
//
//   dlbt-fetch [--module DLBT.so] [--peer HOST:PORT]... [--server ADDRESS]...
//              [--mirror URL]... [--sessions N] [--fill] [--timeout SECONDS]
//              [--stop-at PERCENT] TORRENT FOLDER
//
// Starts the engine and the task through the program's own start-up
// sequence, adds the peers, server addresses and mirrors (mirror URLs as the
// program passes them: without a trailing '/'), polls every 100 ms until the
// task is finished (or, with --stop-at, has PERCENT done: then the task is
// released with its files kept, as "leave for later" does) and prints one line
// (--fill: the mirrors only fill, as the page's httpUse.mode "fill" asks):
//   seconds=S bytes=B http=H server=V peer=P first_byte=F downloading=D
//   rss_start_kib=R rss_peak_kib=M created=C load=L
// L: seconds to load the module (not part of S); C: seconds from the start to the task's creation; F: seconds from the task's creation to its first payload block written to
// disk in FOLDER (which should start empty); D: from the
// creation to the first poll that finds it downloading or done (so after any
// check of existing files); R and M: resident memory when the task was
// created and the peak of the whole run. Until the first byte the task is
// polled every 2 ms, then every 100 ms.
// Exit status 0 when finished (or stopped as asked), 1 on time-out or failure. With
// DLBT_FETCH_TRACE set, every poll also prints the state, connections and the
// bytes by source to standard error.
#include "config/page_values.h"
#include "engine/dlbt_module.h"
#include "engine/engine_session_setup.h"
#include "util/text.h"

#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#ifndef DLBT_DEFAULT_MODULE
#define DLBT_DEFAULT_MODULE "DLBT.so"
#endif

namespace {
int Usage() {
  std::cerr << "usage: dlbt-fetch [--module DLBT.so] [--peer HOST:PORT]... [--server ADDRESS]... "
               "[--mirror URL]... [--sessions N] [--fill] [--timeout SECONDS] TORRENT FOLDER\n";
  return 2;
}

// A figure of /proc/self/status in KiB ("VmRSS", "VmHWM").
long StatusKib(const char* name) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(name, 0) == 0 && line.size() > std::strlen(name) && line[std::strlen(name)] == ':')
      return std::atol(line.c_str() + std::strlen(name) + 1);
  return -1;
}

// True once any file under `folder` holds data: the first payload block has
// been written. Seen from outside, as the user would, and not through the
// engine's counters, which are updated once a second.
bool AnyDataUnder(const std::string& folder) {
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
#ifdef _WIN32
    // No count of blocks here; the engine module writes no file ahead of its data.
    if (it->is_regular_file(ec) && it->file_size(ec) > 0) return true;
#else
    struct stat st {};
    if (it->is_regular_file(ec) && ::stat(it->path().c_str(), &st) == 0 && st.st_blocks > 0) return true;
#endif
  }
  return false;
}

double Since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}
}  // namespace

int main(int argc, char** argv) {
  std::string module = DLBT_DEFAULT_MODULE, torrentPath, folder;
  std::vector<std::string> peers, servers, mirrors;
  int sessions = 1, timeout = 3600;
  double stopAt = 0;
  bool fill = false;  // the mirrors only fill (DLBT_HTTP_FILL)
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (a == "--module") { if (!(v = next())) return Usage(); module = v; }
    else if (a == "--peer") { if (!(v = next())) return Usage(); peers.push_back(v); }
    else if (a == "--server") { if (!(v = next())) return Usage(); servers.push_back(v); }
    else if (a == "--mirror") { if (!(v = next())) return Usage(); mirrors.push_back(v); }
    else if (a == "--sessions") { if (!(v = next())) return Usage(); sessions = std::atoi(v); }
    else if (a == "--fill") fill = true;
    else if (a == "--timeout") { if (!(v = next())) return Usage(); timeout = std::atoi(v); }
    else if (a == "--stop-at") { if (!(v = next())) return Usage(); stopAt = std::atof(v); }
    else if (!a.empty() && a[0] == '-') return Usage();
    else if (torrentPath.empty()) torrentPath = a;
    else if (folder.empty()) folder = a;
    else return Usage();
  }
  if (torrentPath.empty() || folder.empty()) return Usage();
  std::ifstream tf(torrentPath, std::ios::binary);
  std::vector<unsigned char> torrent((std::istreambuf_iterator<char>(tf)), std::istreambuf_iterator<char>());

  kvdl::DlbtModule api;
  std::string error;
  const auto loading = std::chrono::steady_clock::now();
  if (!api.Load(module, error)) {
    std::cerr << "dlbt-fetch: " << error << "\n";
    return 1;
  }

  const double load = Since(loading);
  auto start = std::chrono::steady_clock::now();
  kvdl::EngineSessionSettings session;
  for (const auto& s : servers) session.serverAddresses.push_back(kvdl::FromUtf8(s));
  session.userAgent = L"dlbt-fetch";
  session.cacheSize = 32768;
  session.maxConnections = 200;
  session.maxHalfOpenConnections = 128;
  if (!kvdl::StartEngineSession(api, session).started) {
    std::cerr << "dlbt-fetch: engine did not start\n";
    return 1;
  }
  kvdl::EngineTaskSettings taskSettings;
  taskSettings.torrent = torrent.data();
  taskSettings.torrentSize = static_cast<std::uint32_t>(torrent.size());
  taskSettings.saveFolder = kvdl::FromUtf8(folder);
  taskSettings.sessionsPerMirror = sessions;
  taskSettings.mirrorsFill = fill;
  const long rssStart = StatusKib("VmRSS");
  const auto created = std::chrono::steady_clock::now();
  DLBT_HANDLE task = kvdl::CreateEngineTask(api, taskSettings);
  if (!task) {
    std::cerr << "dlbt-fetch: task creation failed\n";
    return 1;
  }
  // The program gives all its peers one port; here each peer names its own.
  for (const auto& p : peers) {
    auto colon = p.rfind(':');
    if (colon == std::string::npos) continue;
    kvdl::AddPeerSources(api, task, {kvdl::FromUtf8(p.substr(0, colon))},
                         static_cast<unsigned>(std::atoi(p.c_str() + colon + 1)));
  }
  std::vector<std::wstring> mirrorFields;
  // Each as the program hands it over from its page.
  for (const auto& m : mirrors) mirrorFields.push_back(kvdl::MirrorAddress(kvdl::FromUtf8(m)));
  int state = 0;
  double firstByte = -1, downloading = -1;
  bool stopped = false;
  auto deadline = start + std::chrono::seconds(timeout);
  while (std::chrono::steady_clock::now() < deadline) {
    state = api.DLBT_Downloader_GetState(task);
    const bool done = state == DLBT_STATE_FINISHED || state == DLBT_STATE_SEEDING;
    if (downloading < 0 && (done || state == DLBT_STATE_DOWNLOADING)) downloading = Since(created);
    if (firstByte < 0 && AnyDataUnder(folder)) firstByte = Since(created);
    if (done) break;
    if (stopAt > 0 && api.DLBT_Downloader_GetProgress(task) >= stopAt) {
      stopped = true;
      break;
    }
    kvdl::AddHttpMirrors(api, task, mirrorFields);
    if (std::getenv("DLBT_FETCH_TRACE")) {
      DLBT_KERNEL_INFO t;
      api.DLBT_GetKernelInfo(&t);
      DLBT_DOWNLOADER_INFO d{};
      api.DLBT_GetDownloaderInfo(task, &d);
      std::fprintf(stderr, "%.2f state %d conn %d http %llu server %llu peer %llu\n",
                   std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), state,
                   d.connections,
                   static_cast<unsigned long long>(t.httpDownloaded),
                   static_cast<unsigned long long>(t.serverPeerDownloaded),
                   static_cast<unsigned long long>(t.peerDownloaded));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(firstByte < 0 ? 2 : 100));
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  DLBT_KERNEL_INFO k;
  api.DLBT_GetKernelInfo(&k);
  std::printf("seconds=%.2f bytes=%llu http=%llu server=%llu peer=%llu first_byte=%.3f downloading=%.3f "
              "rss_start_kib=%ld rss_peak_kib=%ld created=%.3f load=%.3f\n",
              seconds, static_cast<unsigned long long>(k.totalDownloaded),
              static_cast<unsigned long long>(k.httpDownloaded), static_cast<unsigned long long>(k.serverPeerDownloaded),
              static_cast<unsigned long long>(k.peerDownloaded), firstByte, downloading, rssStart,
              StatusKib("VmHWM"), std::chrono::duration<double>(created - start).count(), load);
  std::fflush(stdout);
  api.DLBT_Downloader_Release(task, 0);
  api.DLBT_PreShutdown();
  api.DLBT_Shutdown();
  api.Unload();
  return stopped || state == DLBT_STATE_FINISHED || state == DLBT_STATE_SEEDING ? 0 : 1;
}
