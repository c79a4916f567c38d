// dlbt-seeder: seeds a finished download through the engine module.
//
//   dlbt-seeder [--module DLBT.so] [--port N] [--port-file FILE] [--upload-limit BYTES_PER_S]
//               [--super-seed | --initial-seed [--trace]] [--quiet] TORRENT FOLDER
//
// FOLDER is the save folder: the folder that holds the single file of a
// single-file torrent, or the folder that holds the torrent's top folder for
// a multi-file torrent (as the program's download folder does).
// The module is loaded and every entry point bound by name with the
// program's own loader. The seeder checks the files, then serves them on --port
// (0 or absent: any free port) until SIGINT or SIGTERM. Once the check is
// done it prints "seeding on port N" and, with --port-file, writes N there
// (through a temporary file renamed into place). DLBT_LOOPBACK_ONLY=1 keeps
// it on 127.0.0.1 (DLBT_LOOPBACK_ONLY=127.0.0.2: on that loopback address).
// --super-seed offers each player only pieces few others have, so that the
// players spread the game among themselves and the seeder sends each piece
// about once, but libtorrent's super-seeding offers a new player its first
// piece only after 10 s. --initial-seed shows every piece at once and steers
// each player to pieces no other player has or was handed (suggestions of the
// fast extension), refusing a piece another connected player holds; --trace
// prints each suggestion, refusal and piece served on standard error.
#include "engine/dlbt_module.h"
#include "platform/program_path.h"
#include "util/text.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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

volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

std::wstring Widen(const std::string& s) {
  std::wstring w;
  std::mbstate_t st{};
  const char* p = s.c_str();
  size_t n = std::mbsrtowcs(nullptr, &p, 0, &st);
  if (n == static_cast<size_t>(-1)) {  // not valid in the locale: byte by byte
    for (unsigned char c : s) w += static_cast<wchar_t>(c);
    return w;
  }
  w.resize(n);
  p = s.c_str();
  st = {};
  std::mbsrtowcs(w.data(), &p, n, &st);
  return w;
}

// The usage on standard output for --help (status 0), on standard error
// for a bad command line (status 2).
int Usage(int status = 2) {
  (status == 0 ? std::cout : std::cerr)
      << "usage: dlbt-seeder [--module DLBT.so] [--port N] [--port-file FILE] "
         "[--upload-limit BYTES_PER_S] [--super-seed | --initial-seed [--trace]] [--quiet] TORRENT FOLDER\n"
         "Seeds FOLDER, the finished download of TORRENT, until interrupted.\n"
         "FOLDER holds the torrent's file (single-file) or its top folder (multi-file).\n"
         "  --module FILE        the engine module (default: the installed one, else the built one)\n"
         "  --port N             the port to listen on (default: any free port)\n"
         "  --port-file FILE     write the port there once seeding\n"
         "  --upload-limit N     at most N bytes per second\n"
         "  --super-seed         hand each piece out about once; the players spread it\n"
         "  --initial-seed       show every piece, steer each player to pieces no other has,\n"
         "                       refuse a piece another player holds (fast extension)\n"
         "  --trace              with --initial-seed: each suggestion, refusal and piece served\n"
         "  --quiet              no periodic statistics\n";
  return status;
}

// The module installed beside the seeder (bin/../lib/kvdl/), when there is
// one; otherwise the module of the build that made the seeder.
std::string DefaultModule() {
#ifdef DLBT_INSTALLED_MODULE
  const std::string folder = kvdl::ToUtf8(kvdl::platform::ProgramFolder());
  if (!folder.empty()) {
    std::error_code ec;
    const std::string installed = folder + DLBT_INSTALLED_MODULE;
    if (std::filesystem::exists(installed, ec)) return installed;
  }
#endif
  return DLBT_DEFAULT_MODULE;
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  std::string module = DefaultModule(), portFile, torrentPath, folder;
  unsigned int port = 0, uploadLimit = 0;
  bool quiet = false, superSeed = false, initialSeed = false, trace = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (a == "--module") { if (!(v = next())) return Usage(); module = v; }
    else if (a == "--port") { if (!(v = next())) return Usage(); port = static_cast<unsigned>(std::strtoul(v, nullptr, 10)); }
    else if (a == "--port-file") { if (!(v = next())) return Usage(); portFile = v; }
    else if (a == "--upload-limit") { if (!(v = next())) return Usage(); uploadLimit = static_cast<unsigned>(std::strtoul(v, nullptr, 10)); }
    else if (a == "--quiet") quiet = true;
    else if (a == "--super-seed") superSeed = true;
    else if (a == "--initial-seed") initialSeed = true;
    else if (a == "--trace") trace = true;
    else if (a == "-h" || a == "--help") return Usage(0);
    else if (!a.empty() && a[0] == '-') return Usage();
    else if (torrentPath.empty()) torrentPath = a;
    else if (folder.empty()) folder = a;
    else return Usage();
  }
  if (torrentPath.empty() || folder.empty() || (superSeed && initialSeed) || (trace && !initialSeed)) return Usage();

  std::ifstream tf(torrentPath, std::ios::binary);
  std::vector<unsigned char> torrent((std::istreambuf_iterator<char>(tf)), std::istreambuf_iterator<char>());
  if (torrent.empty()) {
    std::cerr << "dlbt-seeder: cannot read " << torrentPath << "\n";
    return 1;
  }

  kvdl::DlbtModule api;
  std::string error;
  if (!api.Load(module, error)) {
    std::cerr << "dlbt-seeder: " << error << "\n";
    return 1;
  }

  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);

  if (uploadLimit && api.DLBT_SetUploadLimit) api.DLBT_SetUploadLimit(uploadLimit);
  if (!api.DLBT_Startup(port, "DLBT seeder", nullptr, "{00000000-0000-0000-0000-000000000000}")) {
    std::cerr << "dlbt-seeder: cannot listen on port " << port << "\n";
    return 1;
  }
  unsigned short listenPort = api.DLBT_GetListenPort();
  std::wstring wfolder = Widen(folder);
  DLBT_HANDLE task = api.DLBT_Downloader_Initialize_FromBuffer(
      torrent.data(), static_cast<unsigned>(torrent.size()), wfolder.c_str(), "", 1, 0, 0, 0, 0, 1, 0);
  if (!task) {
    std::cerr << "dlbt-seeder: " << torrentPath << " is not a usable torrent\n";
    api.DLBT_Shutdown();
    return 1;
  }

  if (superSeed && !api.DLBT_Downloader_SetSuperSeeding) {
    std::cerr << "dlbt-seeder: this engine module cannot super-seed\n";
    api.DLBT_Shutdown();
    return 1;
  }

  if (initialSeed && !api.DLBT_Downloader_SetInitialSeeding) {
    std::cerr << "dlbt-seeder: this engine module cannot initial-seed\n";
    api.DLBT_Shutdown();
    return 1;
  }

  // Wait for the check of the files.
  int state = 0;
  while (!g_stop) {
    state = api.DLBT_Downloader_GetState(task);
    if (state != DLBT_STATE_CHECKING && state != DLBT_STATE_OTHER) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!g_stop) {
    // Only a complete task super-seeds: set once the check has found it so.
    if (superSeed) api.DLBT_Downloader_SetSuperSeeding(task, 1);
    if (initialSeed) api.DLBT_Downloader_SetInitialSeeding(task, trace ? 2 : 1);
    float progress = api.DLBT_Downloader_GetProgress(task);
    if (state != DLBT_STATE_FINISHED && state != DLBT_STATE_SEEDING)
      std::cerr << "dlbt-seeder: warning: only " << progress << "% of the content is in " << folder
                << "; seeding that part\n";
    std::cout << "seeding on port " << listenPort << std::endl;
    if (!portFile.empty()) {
      std::string tmp = portFile + ".tmp";
      std::ofstream(tmp) << listenPort << "\n";
      std::rename(tmp.c_str(), portFile.c_str());
    }
  }
  auto lastReport = std::chrono::steady_clock::now();
  while (!g_stop) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!quiet && std::chrono::steady_clock::now() - lastReport > std::chrono::seconds(10)) {
      lastReport = std::chrono::steady_clock::now();
      DLBT_DOWNLOADER_INFO d;
      if (api.DLBT_GetDownloaderInfo(task, &d) == 0)
        std::cout << "peers " << d.connections << ", uploading " << d.uploadSpeed << " B/s, uploaded "
                  << d.uploaded << " B" << std::endl;
    }
  }
  // The whole run's upload, for whoever measures what the operator sent.
  DLBT_DOWNLOADER_INFO last;
  if (api.DLBT_GetDownloaderInfo(task, &last) == 0) std::cout << "uploaded " << last.uploaded << " B" << std::endl;
  api.DLBT_Downloader_Release(task, 0);
  api.DLBT_PreShutdown();
  api.DLBT_Shutdown();
  api.Unload();
  return 0;
}
