// dlbt-fetch: one download through the engine module, timed.
//
//   dlbt-fetch [--module DLBT.so] [--peer HOST:PORT]... [--server ADDRESS]...
//              [--mirror URL]... [--sessions N] [--timeout SECONDS] TORRENT FOLDER
//
// Starts the engine and the task through the program's own start-up
// sequence, adds the peers, server addresses and mirrors (a mirror URL loses
// one trailing '/', as the program's do), polls every 100 ms until the
// task is finished and prints one line:
//   seconds=S bytes=B http=H server=V peer=P
// Exit status 0 when finished, 1 on time-out or failure. With
// DLBT_FETCH_TRACE set, every poll also prints the state, connections and the
// bytes by source to standard error.
#include "engine/dlbt_module.h"
#include "engine/engine_session_setup.h"
#include "util/text.h"

#include <chrono>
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
               "[--mirror URL]... [--sessions N] [--timeout SECONDS] TORRENT FOLDER\n";
  return 2;
}
}  // namespace

int main(int argc, char** argv) {
  std::string module = DLBT_DEFAULT_MODULE, torrentPath, folder;
  std::vector<std::string> peers, servers, mirrors;
  int sessions = 1, timeout = 3600;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (a == "--module") { if (!(v = next())) return Usage(); module = v; }
    else if (a == "--peer") { if (!(v = next())) return Usage(); peers.push_back(v); }
    else if (a == "--server") { if (!(v = next())) return Usage(); servers.push_back(v); }
    else if (a == "--mirror") { if (!(v = next())) return Usage(); mirrors.push_back(v); }
    else if (a == "--sessions") { if (!(v = next())) return Usage(); sessions = std::atoi(v); }
    else if (a == "--timeout") { if (!(v = next())) return Usage(); timeout = std::atoi(v); }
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
  if (!api.Load(module, error)) {
    std::cerr << "dlbt-fetch: " << error << "\n";
    return 1;
  }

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
  for (const auto& m : mirrors) mirrorFields.push_back(kvdl::FromUtf8(m));
  int state = 0;
  auto deadline = start + std::chrono::seconds(timeout);
  while (std::chrono::steady_clock::now() < deadline) {
    state = api.DLBT_Downloader_GetState(task);
    if (state == DLBT_STATE_FINISHED || state == DLBT_STATE_SEEDING) break;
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
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  DLBT_KERNEL_INFO k;
  api.DLBT_GetKernelInfo(&k);
  std::printf("seconds=%.2f bytes=%llu http=%llu server=%llu peer=%llu\n", seconds,
              static_cast<unsigned long long>(k.totalDownloaded), static_cast<unsigned long long>(k.httpDownloaded),
              static_cast<unsigned long long>(k.serverPeerDownloaded),
              static_cast<unsigned long long>(k.peerDownloaded));
  std::fflush(stdout);
  api.DLBT_Downloader_Release(task, 0);
  api.DLBT_PreShutdown();
  api.DLBT_Shutdown();
  api.Unload();
  return state == DLBT_STATE_FINISHED || state == DLBT_STATE_SEEDING ? 0 : 1;
}
