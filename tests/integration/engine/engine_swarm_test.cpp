// The engine module DLBT.so in a real loopback swarm: the seeder tool as a
// peer, nginx as an HTTP mirror with Range support, the module loaded with
// dlopen and bound by name like the program binds it.
#include "failing_allocation.h"
#include "fault_mirror.h"
#include "garbage_peer.h"
#include "hostile_peer.h"
#include "peer_wire.h"
#include "swarm_harness.h"

#include "engine/engine_session_setup.h"

#include "sandbox.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <libtorrent/bencode.hpp>
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/torrent_info.hpp>

#include <iostream>
#include <memory>

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <exception>
#include <functional>
#include <optional>
#include <random>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
namespace lt = libtorrent;
using namespace std::chrono_literals;
using swarm::Wide;

namespace {

constexpr int kPieceKib = 64;

struct File {
  std::string path;  // relative to the content root
  std::uint64_t size;
};

// A multi-file game: several files, sizes not multiples of the piece size.
const std::vector<File> kGame = {
    {"Game/setup.bin", 1536 * 1024 + 17},
    {"Game/data/a.pak", 2 * 1024 * 1024 + 123},
    {"Game/data/b.pak", 1024 * 1024 - 7},
    {"Game/readme.txt", 1000},
};

class EngineSwarm : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp_.SetEnv("DLBT_LOOPBACK_ONLY", "1");
    ASSERT_TRUE(tmp_.Ready());
    root_ = tmp_.Files().string();
    std::string error;
    ASSERT_TRUE(engine_.Load(DLBT_MODULE_PATH, error)) << error;
  }

  void TearDown() override {
    if (started_) {
      engine_.DLBT_PreShutdown();
      engine_.DLBT_Shutdown();
    }
  }

  // Writes the files under root_/src and returns the content folder.
  std::string MakeContent(const std::vector<File>& files) {
    std::uint32_t seed = 1;
    for (const auto& f : files) swarm::WriteContent(root_ + "/src/" + f.path, f.size, seed++);
    return root_ + "/src";
  }

  std::string MakeTorrent(const std::string& path) {
    std::string out = root_ + "/" + fs::path(path).filename().string() + ".torrent";
    EXPECT_EQ(swarm::Run({DLBT_MAKETORRENT_PATH, "-p", std::to_string(kPieceKib), "-o", out, path},
                         root_ + "/maketorrent.log"),
              0);
    return out;
  }

  // The program's start-up sequence, with fixed figures for its settings
  // and `server` (when given) as its server peer address.
  void Start(const std::string& server = "") {
    kvdl::EngineSessionSettings session;
    if (!server.empty()) session.serverAddresses.push_back(Wide(server));
    session.userAgent = L"kvdl-test";
    session.cacheSize = 32768;
    session.maxConnections = 200;
    session.maxHalfOpenConnections = 128;
    ASSERT_TRUE(kvdl::StartEngineSession(engine_, session).started);
    started_ = true;
  }

  // A task as the program creates it: bare, or with the seeder as its peer
  // source and `sessionsPerMirror` mirror connections.
  DLBT_HANDLE Create(const std::string& torrentFile, const std::string& folder,
                     const swarm::Seeder* peer = nullptr, std::optional<int> sessionsPerMirror = std::nullopt) {
    auto bytes = swarm::ReadAll(torrentFile);
    kvdl::EngineTaskSettings task;
    task.torrent = bytes.data();
    task.torrentSize = static_cast<std::uint32_t>(bytes.size());
    task.saveFolder = Wide(folder);
    if (peer) {
      task.peerSources = {Wide(peer->address())};
      task.peerSourcePort = static_cast<unsigned>(peer->port());
    }
    task.sessionsPerMirror = sessionsPerMirror;
    return kvdl::CreateEngineTask(engine_, task);
  }

  // Polls like the program's tick (faster) until finished; returns the last
  // state. `tick` runs on every poll.
  int WaitFinished(DLBT_HANDLE task, std::chrono::seconds timeout, const std::function<void()>& tick = {}) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    int state = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      state = engine_.DLBT_Downloader_GetState(task);
      states_.insert(state);
      if (state == DLBT_STATE_FINISHED || state == DLBT_STATE_SEEDING) break;
      if (tick) tick();
      std::this_thread::sleep_for(100ms);
    }
    return state;
  }

  // Polls until `done` holds; false when `timeout` passed first.
  static bool WaitUntil(const std::function<bool()>& done, std::chrono::seconds timeout,
                        std::chrono::milliseconds every = 50ms) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(every);
    }
    return true;
  }

  // A task on `folder` fed by the mirror alone (at `url`, else its root), once
  // it has finished; 0 (with the failure recorded) when it did not finish.
  DLBT_HANDLE FinishFromMirror(const swarm::Mirror& mirror, const std::string& torrent, const std::string& folder,
                               const std::string& url = "") {
    DLBT_HANDLE task = Create(torrent, folder);
    if (task == 0) {
      ADD_FAILURE() << "no task";
      return 0;
    }
    engine_.DLBT_Downloader_AddHttpDownload(task, (url.empty() ? mirror.Url("") : url).c_str());
    int state = WaitFinished(task, 60s);
    if (state != DLBT_STATE_FINISHED && state != DLBT_STATE_SEEDING) {
      ADD_FAILURE() << "state " << state;
      return 0;
    }
    return task;
  }

  void ExpectSameFiles(const std::vector<File>& files, const std::string& folder) {
    for (const auto& f : files)
      EXPECT_TRUE(swarm::SameBytes(root_ + "/src/" + f.path, folder + "/" + f.path)) << f.path;
  }

  // Files this process holds open under `folder`. The engine keeps a task's
  // files open while it runs; a released task has closed them, as the program
  // may start one of them next.
  static std::vector<std::string> OpenFilesUnder(const std::string& folder) {
    std::vector<std::string> open;
    std::error_code ec;
    const std::string prefix = fs::weakly_canonical(folder, ec).string() + "/";
    for (const auto& fd : fs::directory_iterator("/proc/self/fd", ec)) {
      const std::string target = fs::read_symlink(fd.path(), ec).string();
      if (!ec && target.rfind(prefix, 0) == 0) open.push_back(target);
    }
    return open;
  }

  DLBT_KERNEL_INFO Kernel() {
    DLBT_KERNEL_INFO k;
    engine_.DLBT_GetKernelInfo(&k);
    return k;
  }

  static std::uint64_t TotalSize(const std::vector<File>& files) {
    std::uint64_t n = 0;
    for (const auto& f : files) n += f.size;
    return n;
  }

  kvdl::testing::Sandbox tmp_;
  std::string root_;
  kvdl::DlbtModule engine_;
  bool started_ = false;
  std::set<int> states_;
};

// Peers and mirror together: the mirror is slowed down to a trickle (nginx
// limit_rate per request) so that it contributes from the first second but
// cannot finish alone before the server peer (about 1 MiB/s) has delivered.
TEST_F(EngineSwarm, DownloadsFromServerPeerAndMirrorTogether) {
  std::string content = MakeContent(kGame);
  std::string torrent = MakeTorrent(content + "/Game");
  swarm::Seeder seeder;
  ASSERT_TRUE(seeder.Start(root_, torrent, content, 1024 * 1024));
  swarm::Mirror mirror;
  ASSERT_TRUE(mirror.Start(root_ + "/nginx", content, "16k"));

  Start("127.0.0.1");
  std::string folder = root_ + "/dl";
  DLBT_HANDLE task = Create(torrent, folder, &seeder, 2);
  ASSERT_NE(task, 0u);
  // The program strips the trailing '/': the mirror names the folder that
  // holds the torrent's top folder. It adds the mirrors on every tick.
  std::string url = mirror.Url("");
  int maxConnections = 0;
  int state = WaitFinished(task, 90s, [&] {
    engine_.DLBT_Downloader_AddHttpDownload(task, url.c_str());
    engine_.DLBT_Downloader_AddPeerSource(task, "127.0.0.1", static_cast<unsigned>(seeder.port()));
    DLBT_DOWNLOADER_INFO d;
    if (engine_.DLBT_GetDownloaderInfo(task, &d) == 0) maxConnections = std::max(maxConnections, d.connections);
  });
  ASSERT_TRUE(state == DLBT_STATE_FINISHED || state == DLBT_STATE_SEEDING) << "state " << state;
  ExpectSameFiles(kGame, folder);

  DLBT_KERNEL_INFO k = Kernel();
  std::cerr << "kernel: http " << k.httpDownloaded << " server " << k.serverPeerDownloaded << " peer "
            << k.peerDownloaded << " total " << k.totalDownloaded << "\n";
  EXPECT_GT(k.httpDownloaded, 0u);
  EXPECT_GT(k.serverPeerDownloaded, 0u);
  EXPECT_EQ(k.peerDownloaded, 0u);  // the only peer is a server peer
  EXPECT_GE(k.totalDownloaded, TotalSize(kGame));
  EXPECT_GE(k.httpDownloaded + k.serverPeerDownloaded, TotalSize(kGame));
  EXPECT_GE(maxConnections, 2);  // the seeder and at least one mirror connection

  DLBT_DOWNLOADER_INFO d;
  ASSERT_EQ(engine_.DLBT_GetDownloaderInfo(task, &d), 0);
  EXPECT_FLOAT_EQ(d.finished, 100.0f);
  EXPECT_FLOAT_EQ(engine_.DLBT_Downloader_GetProgress(task), 100.0f);
  EXPECT_EQ(engine_.DLBT_Downloader_GetDownloadedBytes(task), TotalSize(kGame));
  EXPECT_EQ(engine_.DLBT_Downloader_GetTotalFileSize(task), TotalSize(kGame));
  // Two connections per mirror: the second one (path "/./Game/...") reaches
  // nginx as well.
  std::string log = mirror.AccessLog();
  EXPECT_NE(log.find("GET /Game/"), std::string::npos) << log;
  EXPECT_NE(log.find("GET /./Game/"), std::string::npos) << log;
  engine_.DLBT_Downloader_Release(task, 0);
}

// Single-file torrent: the mirror URL names the file itself.
TEST_F(EngineSwarm, SingleFileFromMirrorNamingTheFile) {
  const std::vector<File> files = {{"setup.exe", 3 * 1024 * 1024 + 5}};
  std::string content = MakeContent(files);
  std::string torrent = MakeTorrent(content + "/setup.exe");
  swarm::Mirror mirror;
  fs::create_directories(root_ + "/www/files");
  fs::copy_file(content + "/setup.exe", root_ + "/www/files/setup.exe");
  ASSERT_TRUE(mirror.Start(root_ + "/nginx", root_ + "/www", ""));

  Start();
  std::string folder = root_ + "/dl";
  DLBT_HANDLE task = Create(torrent, folder);
  ASSERT_NE(task, 0u);
  engine_.DLBT_Downloader_AddHttpDownload(task, mirror.Url("/files/setup.exe").c_str());
  int state = WaitFinished(task, 60s);
  ASSERT_TRUE(state == DLBT_STATE_FINISHED || state == DLBT_STATE_SEEDING) << "state " << state;
  ExpectSameFiles(files, folder);
  DLBT_KERNEL_INFO k = Kernel();
  EXPECT_GE(k.httpDownloaded, files[0].size);
  EXPECT_EQ(k.serverPeerDownloaded + k.peerDownloaded, 0u);

  // The name of a single-file torrent is the file's name.
  int n = 0;
  ASSERT_EQ(engine_.DLBT_Downloader_GetTorrentName(task, nullptr, &n), 0);
  std::vector<wchar_t> name(static_cast<size_t>(n));
  ASSERT_EQ(engine_.DLBT_Downloader_GetTorrentName(task, name.data(), &n), 0);
  EXPECT_EQ(std::wstring(name.data()), L"setup.exe");
}

// Multi-file torrent from the mirror alone, in both forms the program can
// pass: the folder holding the top folder with its '/' stripped, and (when the
// operator wrote "//") with one '/' left; and a folder name with a space,
// written raw or percent-encoded: encoded once either way (a raw space in a
// request line is refused by the server).
TEST_F(EngineSwarm, MultiFileFromMirrorInBothForms) {
  struct Form {
    const char* url;     // the mirror's path as the program passes it
    const char* folder;  // where the mirror holds the top folder
    const char* request; // how it is asked for
  };
  const Form forms[] = {
      {"a/mirror", "a/mirror", "GET /a/mirror/Game/"},
      {"b/mirror/", "b/mirror", "GET /b/mirror/Game/"},
      {"My Game", "My Game", "GET /My%20Game/Game/"},
      {"Two%20Words", "Two Words", "GET /Two%20Words/Game/"},
  };
  std::string content = MakeContent(kGame);
  std::string torrent = MakeTorrent(content + "/Game");
  for (const Form& form : forms) swarm::CopyTree(content + "/Game", root_ + "/www/" + form.folder + "/Game");
  swarm::Mirror mirror;
  ASSERT_TRUE(mirror.Start(root_ + "/nginx", root_ + "/www", ""));

  Start();
  // One task per form: with both on one task, the first mirror may serve
  // every piece before the second is ever asked.
  int n = 0;
  for (const Form& form : forms) {
    SCOPED_TRACE(form.url);
    std::string folder = root_ + "/dl-" + std::to_string(n++);
    DLBT_HANDLE task = Create(torrent, folder);
    ASSERT_NE(task, 0u);
    engine_.DLBT_Downloader_AddHttpDownload(task, mirror.Url("/" + std::string(form.url)).c_str());
    int state = WaitFinished(task, 60s);
    ASSERT_TRUE(state == DLBT_STATE_FINISHED || state == DLBT_STATE_SEEDING) << "state " << state;
    ExpectSameFiles(kGame, folder);
    engine_.DLBT_Downloader_Release(task, 0);
  }
  std::string log = mirror.AccessLog();
  for (const Form& form : forms) EXPECT_NE(log.find(form.request), std::string::npos) << form.url << "\n" << log;
  EXPECT_EQ(log.find("\" 404 "), std::string::npos) << log;
  EXPECT_EQ(log.find("\" 400 "), std::string::npos) << log;
}

// A mirror that answers every request with a redirect to another server
// (the usual CDN pattern), as the only source, re-added on every tick as the
// program does: the download finishes from the server it points to. (libtorrent
// follows such a redirect for one file alone, and a piece that spans files
// then waits for the mirror's next try.)
TEST_F(EngineSwarm, RedirectingMirrorIsFollowedToItsFinalAddress) {
  std::string content = MakeContent(kGame);
  std::string torrent = MakeTorrent(content + "/Game");
  swarm::Mirror target;
  ASSERT_TRUE(target.Start(root_ + "/nginx-target", content, ""));
  swarm::Mirror redirecting;
  ASSERT_TRUE(redirecting.Start(root_ + "/nginx-redirecting", content, "",
                                "return 302 " + target.Url("") + "$request_uri;"));

  Start();
  std::string folder = root_ + "/dl";
  DLBT_HANDLE task = Create(torrent, folder);
  ASSERT_NE(task, 0u);
  const std::string url = redirecting.Url("");
  testing::internal::CaptureStderr();
  int state = WaitFinished(task, 60s, [&] { engine_.DLBT_Downloader_AddHttpDownload(task, url.c_str()); });
  const std::string said = testing::internal::GetCapturedStderr();
  std::cerr << said;
  ASSERT_TRUE(state == DLBT_STATE_FINISHED || state == DLBT_STATE_SEEDING)
      << "state " << state << ", " << engine_.DLBT_Downloader_GetProgress(task) << " %";
  ExpectSameFiles(kGame, folder);  engine_.DLBT_Downloader_Release(task, 0);
  EXPECT_TRUE(swarm::WaitForServerIdle(redirecting.port(), 30s));
  // Followed once, and remembered: every later request went to the server
  // it points to.
  EXPECT_EQ(redirecting.Requests(), 1) << redirecting.AccessLog();
  EXPECT_NE(said.find("DLBT: mirror " + url + ": redirects to " + target.Url("/")), std::string::npos) << said;
}

// Every kind of torrent an operator may publish, from each kind of source:
// v2 pieces are hashed block by block into libtorrent's own buffer, pad files
// are never fetched nor written, a piece ends early at a file's end (v2) or
// at the torrent's end, and an empty file has no piece at all.
enum class TorrentKind { kV1, kV1PadFiles, kV2Only, kHybrid, kSingleFileV2, kToolHybrid };
// kFillingMirror: the mirror alone, used to fill (DLBT_HTTP_FILL): with no
// peer holding any piece it is connected all the same.
enum class Source { kPeer, kMirror, kBoth, kFillingMirror };

struct KindCase {
  const char* name;
  TorrentKind kind;
  Source source;
};

const KindCase kKindCases[] = {
    {"V1FromPeer", TorrentKind::kV1, Source::kPeer},
    {"V1FromMirror", TorrentKind::kV1, Source::kMirror},
    {"V1FromBoth", TorrentKind::kV1, Source::kBoth},
    {"V1PadFilesFromPeer", TorrentKind::kV1PadFiles, Source::kPeer},
    {"V1PadFilesFromMirror", TorrentKind::kV1PadFiles, Source::kMirror},
    {"V1PadFilesFromBoth", TorrentKind::kV1PadFiles, Source::kBoth},
    {"V2OnlyFromPeer", TorrentKind::kV2Only, Source::kPeer},
    {"V2OnlyFromMirror", TorrentKind::kV2Only, Source::kMirror},
    {"V2OnlyFromBoth", TorrentKind::kV2Only, Source::kBoth},
    {"HybridFromPeer", TorrentKind::kHybrid, Source::kPeer},
    {"HybridFromMirror", TorrentKind::kHybrid, Source::kMirror},
    {"HybridFromBoth", TorrentKind::kHybrid, Source::kBoth},
    {"SingleFileV2FromPeer", TorrentKind::kSingleFileV2, Source::kPeer},
    {"SingleFileV2FromMirror", TorrentKind::kSingleFileV2, Source::kMirror},
    {"SingleFileV2FromBoth", TorrentKind::kSingleFileV2, Source::kBoth},
    {"ToolHybridFromPeer", TorrentKind::kToolHybrid, Source::kPeer},
    {"ToolHybridFromMirror", TorrentKind::kToolHybrid, Source::kMirror},
    {"ToolHybridFromBoth", TorrentKind::kToolHybrid, Source::kBoth},
    {"V1FromFillingMirror", TorrentKind::kV1, Source::kFillingMirror},
    {"HybridFromFillingMirror", TorrentKind::kHybrid, Source::kFillingMirror},
};

// Odd sizes throughout (the last piece of each file and of the torrent is
// short) and an empty file between two others.
const std::vector<File> kKindsGame = {
    {"Game/setup.bin", 700 * 1024 + 13},
    {"Game/empty.cfg", 0},
    {"Game/data/a.pak", 1024 * 1024 + 1234},
    {"Game/readme.txt", 1000},
};
const std::vector<File> kKindsSingle = {{"setup.bin", 1536 * 1024 + 77}};

class TorrentKinds : public EngineSwarm, public ::testing::WithParamInterface<KindCase> {
 protected:
  // A torrent of `path` as libtorrent's own creator makes it with `flags`.
  std::string CreateWithLibtorrent(const std::string& path, lt::create_flags_t flags) {
    lt::file_storage files;
    lt::add_files(files, path);
    lt::create_torrent t(files, kPieceKib * 1024, flags);
    lt::error_code ec;
    lt::set_piece_hashes(t, fs::path(path).parent_path().string(), ec);
    EXPECT_FALSE(ec) << ec.message();
    std::vector<char> bytes;
    lt::bencode(std::back_inserter(bytes), t.generate());
    const std::string out = root_ + "/kind.torrent";
    std::ofstream(out, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return out;
  }

  std::string MakeKind(TorrentKind kind, const std::string& path) {
    switch (kind) {
      case TorrentKind::kV1:
        return MakeTorrent(path);
      case TorrentKind::kV1PadFiles:
        return CreateWithLibtorrent(path, lt::create_torrent::v1_only | lt::create_torrent::canonical_files);
      case TorrentKind::kV2Only:
      case TorrentKind::kSingleFileV2:
        return CreateWithLibtorrent(path, lt::create_torrent::v2_only);
      case TorrentKind::kHybrid:
        return CreateWithLibtorrent(path, {});
      case TorrentKind::kToolHybrid: {
        const std::string out = root_ + "/kind.torrent";
        EXPECT_EQ(swarm::Run({DLBT_MAKETORRENT_PATH, "--hybrid", "-p", std::to_string(kPieceKib), "-o", out, path},
                             root_ + "/maketorrent.log"),
                  0);
        return out;
      }
    }
    return {};
  }
};

// Byte-identical files from every source, each source counted for what it
// sent, and no piece fetched again after a failed check.
TEST_P(TorrentKinds, DownloadByteIdentical) {
  const KindCase& c = GetParam();
  const bool single = c.kind == TorrentKind::kSingleFileV2;
  const std::vector<File>& files = single ? kKindsSingle : kKindsGame;
  const std::string content = MakeContent(files);
  const std::string torrent = MakeKind(c.kind, content + (single ? "/setup.bin" : "/Game"));
  const bool both = c.source == Source::kBoth;
  const bool peer = c.source == Source::kPeer || both;
  const bool mirrored = c.source != Source::kPeer;

  swarm::Seeder seeder;
  if (peer) {  // slowed beside the mirror, so that both serve
    ASSERT_TRUE(seeder.Start(root_, torrent, content, both ? 512 * 1024 : 0));
  }
  swarm::Mirror mirror;
  if (mirrored) {
    ASSERT_TRUE(mirror.Start(root_ + "/nginx", content, both ? "16k" : ""));
  }

  Start(peer ? seeder.address() : "");
  const std::string folder = root_ + "/dl";
  DLBT_HANDLE task = Create(torrent, folder, peer ? &seeder : nullptr, 2);
  ASSERT_NE(task, 0u);
  if (c.source == Source::kFillingMirror) engine_.DLBT_Downloader_SetHttpUse(task, DLBT_HTTP_FILL);
  if (mirrored) engine_.DLBT_Downloader_AddHttpDownload(task, mirror.Url(single ? "/setup.bin" : "").c_str());
  const int state = WaitFinished(task, 60s);
  ASSERT_TRUE(state == DLBT_STATE_FINISHED || state == DLBT_STATE_SEEDING) << "state " << state;
  ExpectSameFiles(files, folder);
  EXPECT_FALSE(fs::exists(folder + "/Game/.pad")) << "a pad file was written";

  const DLBT_KERNEL_INFO k = Kernel();
  std::cerr << c.name << ": http " << k.httpDownloaded << " server " << k.serverPeerDownloaded << " total "
            << k.totalDownloaded << "\n";
  EXPECT_EQ(k.httpDownloaded > 0, mirrored);
  EXPECT_EQ(k.serverPeerDownloaded > 0, peer);
  EXPECT_EQ(k.peerDownloaded, 0u);
  EXPECT_GE(k.totalDownloaded, TotalSize(files));
  // Pieces failing their check are fetched again. Allowed: blocks asked of
  // two connections at the end, the padding of a file's last block, and the
  // slowed mirror's responses running on for pieces the peer has sent.
  EXPECT_LT(k.totalDownloaded, TotalSize(files) * 5 / 4);
  EXPECT_EQ(engine_.DLBT_Downloader_GetDownloadedBytes(task), TotalSize(files));
  engine_.DLBT_Downloader_Release(task, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, TorrentKinds, ::testing::ValuesIn(kKindCases),
                         [](const ::testing::TestParamInfo<KindCase>& i) { return std::string(i.param.name); });

// A web address takes its scheme in any case: a mirror written "HTTP://"
// serves the whole game.
TEST_F(EngineSwarm, AMirrorWithAnUpperCaseSchemeServes) {
  std::string content = MakeContent(kGame);
  std::string torrent = MakeTorrent(content + "/Game");
  swarm::Mirror mirror;
  ASSERT_TRUE(mirror.Start(root_ + "/nginx", content, ""));

  Start();
  const std::string folder = root_ + "/dl";
  DLBT_HANDLE task = FinishFromMirror(mirror, torrent, folder, "HTTP" + mirror.Url("").substr(4));
  ASSERT_NE(task, 0u);
  ExpectSameFiles(kGame, folder);
  EXPECT_GT(Kernel().httpDownloaded, 0u);
  engine_.DLBT_Downloader_Release(task, 0);
}

TEST_F(EngineSwarm, PauseAndResume) {
  std::string content = MakeContent(kGame);
  std::string torrent = MakeTorrent(content + "/Game");
  swarm::Mirror mirror;
  ASSERT_TRUE(mirror.Start(root_ + "/nginx", content, "512k"));

  Start();
  DLBT_HANDLE task = Create(torrent, root_ + "/dl");
  ASSERT_NE(task, 0u);
  engine_.DLBT_Downloader_AddHttpDownload(task, mirror.Url("").c_str());
  ASSERT_TRUE(WaitUntil(
      [&] {
        return engine_.DLBT_Downloader_GetState(task) == DLBT_STATE_DOWNLOADING &&
               engine_.DLBT_Downloader_GetDownloadedBytes(task) > 0;
      },
      30s));
  EXPECT_EQ(engine_.DLBT_Downloader_IsPaused(task), 0);

  engine_.DLBT_Downloader_Pause(task);
  EXPECT_EQ(engine_.DLBT_Downloader_IsPaused(task), 1);
  EXPECT_EQ(engine_.DLBT_Downloader_GetState(task), DLBT_STATE_PAUSED);
  // Settled: the engine reports no speed and its count stays put over
  // several of its own updates (blocks in flight may still land first).
  unsigned long long before = engine_.DLBT_Downloader_GetDownloadedBytes(task);
  int unchanged = 0;
  ASSERT_TRUE(WaitUntil(
      [&] {
        const unsigned long long now = engine_.DLBT_Downloader_GetDownloadedBytes(task);
        const bool still = now == before && engine_.DLBT_Downloader_GetDownloadSpeed(task) == 0;
        unchanged = still ? unchanged + 1 : 0;
        before = now;
        return unchanged >= 4;
      },
      20s, 500ms));
  EXPECT_EQ(engine_.DLBT_Downloader_GetState(task), DLBT_STATE_PAUSED);
  EXPECT_LT(before, TotalSize(kGame));

  engine_.DLBT_Downloader_Resume(task);
  EXPECT_EQ(engine_.DLBT_Downloader_IsPaused(task), 0);
  EXPECT_NE(engine_.DLBT_Downloader_GetState(task), DLBT_STATE_PAUSED);
  int state = WaitFinished(task, 60s);
  ASSERT_TRUE(state == DLBT_STATE_FINISHED || state == DLBT_STATE_SEEDING) << "state " << state;
  ExpectSameFiles(kGame, root_ + "/dl");
}

// A download left for later: Release(0) keeps the files; the next task on the
// same folder checks them and finishes without downloading again.
TEST_F(EngineSwarm, SecondRunChecksAndFinishesWithoutDownloading) {
  std::string content = MakeContent(kGame);
  std::string torrent = MakeTorrent(content + "/Game");
  swarm::Mirror mirror;
  ASSERT_TRUE(mirror.Start(root_ + "/nginx", content, ""));

  Start();
  std::string folder = root_ + "/dl";
  DLBT_HANDLE task = FinishFromMirror(mirror, torrent, folder);
  ASSERT_NE(task, 0u);
  engine_.DLBT_Downloader_Release(task, 0);
  EXPECT_EQ(engine_.DLBT_Downloader_GetState(task), 0);  // released handle: no task
  EXPECT_EQ(OpenFilesUnder(folder), std::vector<std::string>());
  ExpectSameFiles(kGame, folder);                        // kept
  std::uint64_t downloaded = Kernel().totalDownloaded;

  states_.clear();
  DLBT_HANDLE again = Create(torrent, folder);
  ASSERT_NE(again, 0u);
  int state = WaitFinished(again, 60s);  // no mirror, no peer: only what is on disk
  ASSERT_TRUE(state == DLBT_STATE_FINISHED || state == DLBT_STATE_SEEDING) << "state " << state;
  EXPECT_EQ(states_.count(DLBT_STATE_DOWNLOADING), 0u);
  EXPECT_EQ(Kernel().totalDownloaded, downloaded);
  EXPECT_EQ(engine_.DLBT_Downloader_GetDownloadedBytes(again), TotalSize(kGame));
  engine_.DLBT_Downloader_Release(again, 0);
  EXPECT_EQ(OpenFilesUnder(folder), std::vector<std::string>());
  ExpectSameFiles(kGame, folder);
}

// Leave for later, then Next again: the task continues from its resume data
// without reading the files again; once a file has changed, the files are
// checked in full.
//
// "Not read again" is shown by a piece damaged on disk behind the engine's
// back, size and modification time restored: trusting the resume data, the
// engine still counts it; a check would drop it.
TEST_F(EngineSwarm, LeftForLaterContinuesFromResumeDataUntilAFileChanges) {
  std::string content = MakeContent(kGame);
  std::string torrent = MakeTorrent(content + "/Game");
  swarm::Mirror slow, fast;
  ASSERT_TRUE(slow.Start(root_ + "/nginx-slow", content, "512k"));
  ASSERT_TRUE(fast.Start(root_ + "/nginx-fast", content, ""));
  const fs::path resumeFolder = tmp_.Home() / ".cache/kvdl/dlbt-resume";
  auto resumeFiles = [&] {
    std::error_code ec;
    return std::distance(fs::directory_iterator(resumeFolder, ec), fs::directory_iterator());
  };

  Start();
  const std::string folder = root_ + "/dl";
  DLBT_HANDLE task = Create(torrent, folder);
  ASSERT_NE(task, 0u);
  engine_.DLBT_Downloader_AddHttpDownload(task, slow.Url("").c_str());
  ASSERT_TRUE(WaitUntil([&] { return engine_.DLBT_Downloader_GetProgress(task) >= 40.0f; }, 60s));
  engine_.DLBT_Downloader_Pause(task);
  ASSERT_TRUE(WaitUntil([&] { return engine_.DLBT_Downloader_GetDownloadSpeed(task) == 0; }, 10s));
  const unsigned long long had = engine_.DLBT_Downloader_GetDownloadedBytes(task);
  ASSERT_LT(had, TotalSize(kGame));
  engine_.DLBT_Downloader_Release(task, 0);
  ASSERT_EQ(resumeFiles(), 1);  // in the per-user folder, not the game folder
  // Private like the program's own cache folder, which holds it.
  EXPECT_EQ(fs::status(resumeFolder).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(resumeFolder.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    EXPECT_NE(entry.path().extension(), ".resume") << entry.path();

  // Damage one byte well inside a stretch that arrived intact (so inside a
  // verified piece), keeping size and modification time.
  std::string damaged;
  long damagedAt = -1;
  const long span = 2 * kPieceKib * 1024;
  for (const auto& f : kGame) {
    auto want = swarm::ReadAll(root_ + "/src/" + f.path);
    auto got = swarm::ReadAll(folder + "/" + f.path);
    for (long at = 0; damagedAt < 0 && at + span <= static_cast<long>(std::min(want.size(), got.size())); at += span)
      if (std::equal(want.begin() + at, want.begin() + at + span, got.begin() + at)) {
        damaged = folder + "/" + f.path;
        damagedAt = at + span / 2;
      }
  }
  ASSERT_GE(damagedAt, 0) << "no intact stretch after the first half";
  struct stat before {};
  ASSERT_EQ(stat(damaged.c_str(), &before), 0);
  {
    FILE* f = std::fopen(damaged.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::fseek(f, damagedAt, SEEK_SET);
    const int old = std::fgetc(f);
    std::fseek(f, damagedAt, SEEK_SET);
    std::fputc(old ^ 0xFF, f);
    std::fclose(f);
  }
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, damaged.c_str(), times, 0), 0);

  // Next again, no source: downloading at once with everything it had.
  DLBT_HANDLE again = Create(torrent, folder);
  ASSERT_NE(again, 0u);
  EXPECT_EQ(resumeFiles(), 0);  // used once: an unclean end of this run must not trust it
  ASSERT_TRUE(WaitUntil([&] { return engine_.DLBT_Downloader_GetState(again) == DLBT_STATE_DOWNLOADING; }, 10s, 5ms));
  EXPECT_EQ(engine_.DLBT_Downloader_GetDownloadedBytes(again), had);  // the damaged piece unread
  engine_.DLBT_Downloader_Release(again, 0);
  ASSERT_EQ(resumeFiles(), 1);

  // A file changed since, within the same second (its time moved by one
  // nanosecond): checked in full, the damage found.
  timespec moved[2] = {before.st_atim, before.st_mtim};
  moved[1].tv_nsec += moved[1].tv_nsec < 999999999 ? 1 : -1;
  ASSERT_EQ(utimensat(AT_FDCWD, damaged.c_str(), moved, 0), 0);
  DLBT_HANDLE checked = Create(torrent, folder);
  ASSERT_NE(checked, 0u);
  ASSERT_TRUE(WaitUntil([&] { return engine_.DLBT_Downloader_GetState(checked) == DLBT_STATE_DOWNLOADING; }, 30s, 5ms));
  // The damaged piece is gone (and blocks of unfinished pieces, which only
  // resume data remembers).
  const unsigned long long found = engine_.DLBT_Downloader_GetDownloadedBytes(checked);
  EXPECT_LE(found, had - kPieceKib * 1024);
  EXPECT_GE(found, had - 2 * kPieceKib * 1024);
  engine_.DLBT_Downloader_AddHttpDownload(checked, fast.Url("").c_str());
  int state = WaitFinished(checked, 60s);
  ASSERT_TRUE(state == DLBT_STATE_FINISHED || state == DLBT_STATE_SEEDING) << "state " << state;
  ExpectSameFiles(kGame, folder);

  // Discarded: the resume data goes with the files.
  engine_.DLBT_Downloader_Release(checked, 1);
  EXPECT_EQ(resumeFiles(), 0);
}

// Resume data that is not libtorrent's (damaged, cut short) is not used: the
// files are checked as without any.
TEST_F(EngineSwarm, UnreadableResumeDataFallsBackToACheck) {
  std::string content = MakeContent(kGame);
  std::string torrent = MakeTorrent(content + "/Game");
  swarm::Mirror mirror;
  ASSERT_TRUE(mirror.Start(root_ + "/nginx", content, ""));
  Start();
  const std::string folder = root_ + "/dl";
  DLBT_HANDLE task = FinishFromMirror(mirror, torrent, folder);
  ASSERT_NE(task, 0u);
  engine_.DLBT_Downloader_Release(task, 0);
  const fs::path resumeFolder = tmp_.Home() / ".cache/kvdl/dlbt-resume";
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(resumeFolder)) files.push_back(entry.path());
  ASSERT_EQ(files.size(), 1u);
  const auto bytes = swarm::ReadAll(files[0].string());

  const std::vector<std::string> kBroken = {"garbage", std::string(bytes.begin(), bytes.begin() + bytes.size() / 2)};
  for (const auto& broken : kBroken) {
    {
      std::ofstream out(files[0], std::ios::binary | std::ios::trunc);
      out << broken;
    }
    DLBT_HANDLE again = Create(torrent, folder);
    ASSERT_NE(again, 0u);
    int state = WaitFinished(again, 30s);  // no source: only what the check finds
    ASSERT_TRUE(state == DLBT_STATE_FINISHED || state == DLBT_STATE_SEEDING) << "state " << state;
    EXPECT_EQ(engine_.DLBT_Downloader_GetDownloadedBytes(again), TotalSize(kGame));
    engine_.DLBT_Downloader_Release(again, 0);
  }
  ExpectSameFiles(kGame, folder);
}

// A folder holding part of the content: only what is missing or wrong is
// downloaded.
TEST_F(EngineSwarm, ContinuesWhereItStopped) {
  std::string content = MakeContent(kGame);
  std::string torrent = MakeTorrent(content + "/Game");
  swarm::Mirror mirror;
  ASSERT_TRUE(mirror.Start(root_ + "/nginx", content, ""));
  std::string folder = root_ + "/dl";
  fs::create_directories(folder + "/Game/data");
  fs::copy_file(content + "/Game/data/a.pak", folder + "/Game/data/a.pak");
  fs::copy_file(content + "/Game/setup.bin", folder + "/Game/setup.bin");
  {  // damage one piece of setup.bin
    FILE* f = std::fopen((folder + "/Game/setup.bin").c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::fseek(f, 100000, SEEK_SET);
    std::fputs("damaged", f);
    std::fclose(f);
  }

  Start();
  DLBT_HANDLE task = Create(torrent, folder);
  ASSERT_NE(task, 0u);
  // Before any source: checking, then downloading with part of the content.
  auto deadline = std::chrono::steady_clock::now() + 30s;
  int state = 0;
  while (std::chrono::steady_clock::now() < deadline &&
         (state = engine_.DLBT_Downloader_GetState(task)) != DLBT_STATE_DOWNLOADING)
    std::this_thread::sleep_for(20ms);
  ASSERT_EQ(state, DLBT_STATE_DOWNLOADING);
  unsigned long long have = engine_.DLBT_Downloader_GetDownloadedBytes(task);
  EXPECT_GT(have, kGame[1].size);
  EXPECT_LT(have, TotalSize(kGame));
  float progress = engine_.DLBT_Downloader_GetProgress(task);
  EXPECT_GT(progress, 40.0f);
  EXPECT_LT(progress, 100.0f);

  engine_.DLBT_Downloader_AddHttpDownload(task, mirror.Url("").c_str());
  state = WaitFinished(task, 60s);
  ASSERT_TRUE(state == DLBT_STATE_FINISHED || state == DLBT_STATE_SEEDING) << "state " << state;
  ExpectSameFiles(kGame, folder);
  std::uint64_t fetched = Kernel().totalDownloaded;
  EXPECT_GT(fetched, 0u);
  EXPECT_LE(fetched, TotalSize(kGame) - have + 2 * kPieceKib * 1024);
}

TEST_F(EngineSwarm, ReleaseWithOneRemovesTheFiles) {
  std::string content = MakeContent(kGame);
  std::string torrent = MakeTorrent(content + "/Game");
  swarm::Mirror mirror;
  ASSERT_TRUE(mirror.Start(root_ + "/nginx", content, ""));
  Start();
  std::string folder = root_ + "/dl";
  DLBT_HANDLE task = FinishFromMirror(mirror, torrent, folder);
  ASSERT_NE(task, 0u);
  ExpectSameFiles(kGame, folder);
  fs::create_directories(folder + "/other");  // not the task's: stays
  swarm::WriteContent(folder + "/other/keep.txt", 10, 99);

  engine_.DLBT_Downloader_Release(task, 1);
  for (const auto& f : kGame) EXPECT_FALSE(fs::exists(folder + "/" + f.path)) << f.path;
  EXPECT_TRUE(fs::exists(folder + "/other/keep.txt"));
  // Released: the handle names nothing any more; a second release is harmless.
  EXPECT_EQ(engine_.DLBT_Downloader_GetState(task), 0);
  engine_.DLBT_Downloader_Release(task, 1);
}

// Release with 1 in the middle of a download (the discard path).
TEST_F(EngineSwarm, ReleaseWithOneDuringDownloadRemovesPartialFiles) {
  std::string content = MakeContent(kGame);
  std::string torrent = MakeTorrent(content + "/Game");
  swarm::Mirror mirror;
  ASSERT_TRUE(mirror.Start(root_ + "/nginx", content, "16k"));
  Start();
  std::string folder = root_ + "/dl";
  DLBT_HANDLE task = Create(torrent, folder);
  ASSERT_NE(task, 0u);
  engine_.DLBT_Downloader_AddHttpDownload(task, mirror.Url("").c_str());
  auto deadline = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < deadline && engine_.DLBT_Downloader_GetDownloadedBytes(task) == 0)
    std::this_thread::sleep_for(50ms);
  ASSERT_GT(engine_.DLBT_Downloader_GetDownloadedBytes(task), 0u);
  engine_.DLBT_Downloader_Release(task, 1);
  for (const auto& f : kGame) EXPECT_FALSE(fs::exists(folder + "/" + f.path)) << f.path;
}

TEST_F(EngineSwarm, MalformedTorrentBytesGiveNoTask) {
  std::string content = MakeContent(kGame);
  std::string torrent = MakeTorrent(content + "/Game");
  auto good = swarm::ReadAll(torrent);
  Start();
  std::wstring folder = Wide(root_ + "/dl");
  const unsigned char garbage[] = "this is not a torrent";
  EXPECT_EQ(engine_.DLBT_Downloader_Initialize_FromBuffer(garbage, sizeof garbage, folder.c_str(), "", 1, 0, 0,
                                                          0, 0, 1, 0),
            0u);
  EXPECT_EQ(engine_.DLBT_Downloader_Initialize_FromBuffer(good.data(), static_cast<unsigned>(good.size() / 2),
                                                          folder.c_str(), "", 1, 0, 0, 0, 0, 1, 0),
            0u);
  const unsigned char emptyDict[] = "de";
  EXPECT_EQ(engine_.DLBT_Downloader_Initialize_FromBuffer(emptyDict, 2, folder.c_str(), "", 1, 0, 0, 0, 0, 1, 0),
            0u);
  EXPECT_EQ(engine_.DLBT_Downloader_Initialize_FromBuffer(nullptr, 100, folder.c_str(), "", 1, 0, 0, 0, 0, 1, 0),
            0u);
  EXPECT_EQ(engine_.DLBT_Downloader_Initialize_FromBuffer(good.data(), 0, folder.c_str(), "", 1, 0, 0, 0, 0, 1, 0),
            0u);
  // Flipped bytes all through the torrent: never a crash.
  for (size_t i = 0; i < good.size(); i += 7) {
    auto bad = good;
    bad[i] ^= 0x5A;
    DLBT_HANDLE h = engine_.DLBT_Downloader_Initialize_FromBuffer(bad.data(), static_cast<unsigned>(bad.size()),
                                                                  folder.c_str(), "", 1, 0, 0, 0, 0, 1, 0);
    if (h) engine_.DLBT_Downloader_Release(h, 0);
  }
  // The module is still usable after the failed calls.
  DLBT_HANDLE task = Create(torrent, root_ + "/dl");
  EXPECT_NE(task, 0u);
  EXPECT_EQ(engine_.DLBT_Downloader_GetTotalFileSize(task), TotalSize(kGame));
}

TEST_F(EngineSwarm, TorrentNameLengthProtocol) {
  const std::vector<File> files = {{"Spiel \xC3\x84ra/a.bin", 70000}, {"Spiel \xC3\x84ra/b.bin", 5000}};
  std::string content = MakeContent(files);
  std::string torrent = MakeTorrent(content + "/Spiel \xC3\x84ra");
  Start();
  // The save folder arrives as wide text; a non-ASCII folder must work.
  std::wstring wfolder = Wide(root_) + L"/T\u00E9l\u00E9chargements";
  auto bytes = swarm::ReadAll(torrent);
  DLBT_HANDLE task = engine_.DLBT_Downloader_Initialize_FromBuffer(
      bytes.data(), static_cast<unsigned>(bytes.size()), wfolder.c_str(), "", 1, 0, 0, 0, 0, 1, 0);
  ASSERT_NE(task, 0u);

  const std::wstring expected = L"Spiel \u00C4ra";
  int n = -5;
  ASSERT_EQ(engine_.DLBT_Downloader_GetTorrentName(task, nullptr, &n), 0);
  EXPECT_EQ(n, static_cast<int>(expected.size()) + 1);  // terminator included

  std::vector<wchar_t> small(3, L'x');
  int m = 3;
  EXPECT_NE(engine_.DLBT_Downloader_GetTorrentName(task, small.data(), &m), 0);
  EXPECT_EQ(m, n);

  std::vector<wchar_t> buf(static_cast<size_t>(n), L'x');
  m = n;
  ASSERT_EQ(engine_.DLBT_Downloader_GetTorrentName(task, buf.data(), &m), 0);
  EXPECT_EQ(std::wstring(buf.data()), expected);
  EXPECT_EQ(buf[static_cast<size_t>(n) - 1], L'\0');

  EXPECT_NE(engine_.DLBT_Downloader_GetTorrentName(task, nullptr, nullptr), 0);
  EXPECT_NE(engine_.DLBT_Downloader_GetTorrentName(task + 100, nullptr, &m), 0);

  // Files go under the UTF-8 form of the wide folder.
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline &&
         engine_.DLBT_Downloader_GetState(task) == DLBT_STATE_CHECKING)
    std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(fs::is_directory(root_ + "/T\xC3\xA9l\xC3\xA9\x63hargements"));
}

// A loopback setting that confines nothing (the IPv6 loopback, a typo) is
// refused with its reason: the engine it was meant for must not reach out.
TEST_F(EngineSwarm, ALoopbackSettingThatConfinesNothingIsRefused) {
  for (const char* value : {"::1", "[::1]", "yes", "10.0.0.1"}) {
    SCOPED_TRACE(value);
    tmp_.SetEnv("DLBT_LOOPBACK_ONLY", value);
    testing::internal::CaptureStderr();
    const int started = engine_.DLBT_Startup(0, "p", nullptr, "{x}");
    const std::string said = testing::internal::GetCapturedStderr();
    if (started != 0) {
      engine_.DLBT_PreShutdown();
      engine_.DLBT_Shutdown();
    }
    EXPECT_EQ(started, 0) << "started unconfined";
    EXPECT_NE(said.find(std::string("DLBT_LOOPBACK_ONLY=") + value + " is neither 1 nor an address of 127.0.0.0/8"),
              std::string::npos)
        << said;
  }
  tmp_.SetEnv("DLBT_LOOPBACK_ONLY", "127.0.0.3");
  ASSERT_EQ(engine_.DLBT_Startup(0, "p", nullptr, "{x}"), 1);
  started_ = true;
}

TEST_F(EngineSwarm, StartupFailsOnBusyPortAndWorksAfterwards) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(s, 4), 0);
  ASSERT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&a), &len), 0);
  unsigned busy = ntohs(a.sin_port);

  EXPECT_EQ(engine_.DLBT_Startup(busy, "p", nullptr, "{x}"), 0);
  EXPECT_EQ(engine_.DLBT_GetListenPort(), 0);
  ASSERT_EQ(engine_.DLBT_Startup(0, "p", nullptr, "{x}"), 1);
  started_ = true;
  unsigned short port = engine_.DLBT_GetListenPort();
  EXPECT_NE(port, 0);
  EXPECT_NE(port, busy);
  close(s);

  // Shut down and started again on the port it had.
  engine_.DLBT_PreShutdown();
  engine_.DLBT_Shutdown();
  ASSERT_EQ(engine_.DLBT_Startup(port, "p", nullptr, "{x}"), 1);
  EXPECT_EQ(engine_.DLBT_GetListenPort(), port);
}

// Calls without an engine or with a handle that names nothing answer "no value".
TEST_F(EngineSwarm, NothingToDoAnswersAndUnknownHandles) {
  EXPECT_EQ(engine_.DLBT_GetCurrentXPLimit(), 0u);
  EXPECT_EQ(engine_.DLBT_ChangeXPConnectionLimit(512), 0);
  engine_.DLBT_AddAppToWindowsXPFirewall(L"/usr/bin/kvdl", L"KV");
  DLBT_KERNEL_INFO k;
  std::memset(&k, 0xAB, sizeof k);
  engine_.DLBT_GetKernelInfo(&k);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(&k);
  for (size_t i = 0; i < sizeof k; ++i) ASSERT_EQ(p[i], 0) << i;

  Start();
  EXPECT_EQ(engine_.DLBT_Downloader_GetState(42), 0);
  EXPECT_EQ(engine_.DLBT_Downloader_GetDownloadedBytes(42), DLBT_NO_VALUE);
  EXPECT_EQ(engine_.DLBT_Downloader_GetTotalFileSize(42), DLBT_NO_VALUE);
  DLBT_DOWNLOADER_INFO d;
  EXPECT_NE(engine_.DLBT_GetDownloaderInfo(42, &d), 0);
  engine_.DLBT_Downloader_Pause(42);
  engine_.DLBT_Downloader_Resume(42);
  engine_.DLBT_Downloader_AddHttpDownload(42, "http://127.0.0.1:1/x");
  engine_.DLBT_Downloader_AddPeerSource(42, "127.0.0.1", 1);
  engine_.DLBT_Downloader_Release(42, 1);
  engine_.DLBT_AddServerIP("None");
  engine_.DLBT_AddServerIP("");
}

// How an entry point is called with a failing allocation: on a started
// engine with a seeding task (most), on a stopped engine (start-up), or on a
// started one that the call ends or stops (shutdown), which is ended after it.
enum class CallSession { kSeeding, kStopped, kEndedAfter };

// What a call is given: the seeding task, its torrent and folder, and a
// mirror address not given before. The calls themselves allocate nothing.
struct CallArguments {
  DLBT_HANDLE task;
  const std::vector<unsigned char>* torrent;
  const wchar_t* folder;
  const char* mirror;
};

// An entry point and how it is called; `call` answers whether it gave its
// failure value (one without a result always does).
struct LiveTaskCall {
  const char* name;
  bool (*call)(const kvdl::DlbtModule& engine, const CallArguments& a);
  CallSession session = CallSession::kSeeding;
};

using Module = kvdl::DlbtModule;
using Args = CallArguments;

// One row for every entry point of DLBT_ENTRY_POINTS and
// DLBT_TOOL_ENTRY_POINTS (checked in the test).
const LiveTaskCall kLiveTaskCalls[] = {
    {"DLBT_AddAppToWindowsXPFirewall", [](const Module& e, const Args&) {
       e.DLBT_AddAppToWindowsXPFirewall(L"/usr/bin/kvdl", L"KV");
       return true; }},
    {"DLBT_GetCurrentXPLimit", [](const Module& e, const Args&) {
       return e.DLBT_GetCurrentXPLimit() == 0u; }},
    {"DLBT_ChangeXPConnectionLimit", [](const Module& e, const Args&) {
       return e.DLBT_ChangeXPConnectionLimit(512) == 0; }},
    {"DLBT_Startup", [](const Module& e, const Args&) {
       // Start-up tries another way on its own: started is as good, when it listens.
       return e.DLBT_Startup(0, "p", nullptr, "{x}") == 0 || e.DLBT_GetListenPort() != 0; }, CallSession::kStopped},
    {"DLBT_GetListenPort", [](const Module& e, const Args&) {
       return e.DLBT_GetListenPort() == 0; }},
    {"DLBT_AddServerIP", [](const Module& e, const Args&) {
       e.DLBT_AddServerIP("localhost");
       return true; }},
    {"DLBT_SetUserAgent", [](const Module& e, const Args&) {
       e.DLBT_SetUserAgent("kvdl-test/2");
       return true; }},
    {"DLBT_DHT_Start", [](const Module& e, const Args&) {
       e.DLBT_DHT_Start(0);
       return true; }},
    {"DLBT_SetEncryptSetting", [](const Module& e, const Args&) {
       e.DLBT_SetEncryptSetting(1, 2);
       return true; }},
    {"DLBT_SetP2PTransferAsHttp", [](const Module& e, const Args&) {
       e.DLBT_SetP2PTransferAsHttp(0, 0);
       return true; }},
    {"DLBT_SetMaxCacheSize", [](const Module& e, const Args&) {
       e.DLBT_SetMaxCacheSize(16384);
       return true; }},
    {"DLBT_SetMaxTotalConnection", [](const Module& e, const Args&) {
       e.DLBT_SetMaxTotalConnection(150);
       return true; }},
    {"DLBT_SetMaxHalfOpenConnection", [](const Module& e, const Args&) {
       e.DLBT_SetMaxHalfOpenConnection(64);
       return true; }},
    {"DLBT_Downloader_Initialize_FromBuffer", [](const Module& e, const Args& a) {
       // The seeding task's torrent again: the same task, or 0.
       const unsigned char* bytes = a.torrent->data();
       return e.DLBT_Downloader_Initialize_FromBuffer(bytes, static_cast<unsigned>(a.torrent->size()), a.folder,
                                                      nullptr, 0, 0, 0, 0, 0, 0, 0) == 0; }},
    {"DLBT_Downloader_SetMaxSessionPerHttp", [](const Module& e, const Args& a) {
       e.DLBT_Downloader_SetMaxSessionPerHttp(a.task, 16);
       return true; }},
    {"DLBT_Downloader_AddHttpDownload", [](const Module& e, const Args& a) {
       e.DLBT_Downloader_AddHttpDownload(a.task, a.mirror);
       return true; }},
    {"DLBT_Downloader_AddPeerSource", [](const Module& e, const Args& a) {
       e.DLBT_Downloader_AddPeerSource(a.task, "127.0.0.1", 1);
       return true; }},
    {"DLBT_Downloader_GetState", [](const Module& e, const Args& a) {
       return e.DLBT_Downloader_GetState(a.task) == DLBT_STATE_OTHER; }},
    {"DLBT_Downloader_GetProgress", [](const Module& e, const Args& a) {
       return e.DLBT_Downloader_GetProgress(a.task) == 0.0f; }},
    {"DLBT_Downloader_GetDownloadedBytes", [](const Module& e, const Args& a) {
       return e.DLBT_Downloader_GetDownloadedBytes(a.task) == DLBT_NO_VALUE; }},
    {"DLBT_Downloader_GetTotalFileSize", [](const Module& e, const Args& a) {
       return e.DLBT_Downloader_GetTotalFileSize(a.task) == DLBT_NO_VALUE; }},
    {"DLBT_Downloader_GetDownloadSpeed", [](const Module& e, const Args& a) {
       return e.DLBT_Downloader_GetDownloadSpeed(a.task) == 0u; }},
    {"DLBT_Downloader_Pause", [](const Module& e, const Args& a) {
       e.DLBT_Downloader_Pause(a.task);
       return true; }},
    {"DLBT_Downloader_Resume", [](const Module& e, const Args& a) {
       e.DLBT_Downloader_Resume(a.task);
       return true; }},
    {"DLBT_Downloader_IsPaused", [](const Module& e, const Args& a) {
       return e.DLBT_Downloader_IsPaused(a.task) == 0; }},
    {"DLBT_Downloader_GetError", [](const Module& e, const Args& a) {
       return e.DLBT_Downloader_GetError(a.task) == DLBT_ERROR_NONE; }},
    {"DLBT_Downloader_GetTorrentName", [](const Module& e, const Args& a) {
       wchar_t name[256];
       int length = 256;
       return e.DLBT_Downloader_GetTorrentName(a.task, name, &length) == -1; }},
    {"DLBT_Downloader_Release", [](const Module& e, const Args& a) {
       e.DLBT_Downloader_Release(a.task, 0);
       return true; }},
    {"DLBT_GetKernelInfo", [](const Module& e, const Args&) {
       DLBT_KERNEL_INFO k;
       e.DLBT_GetKernelInfo(&k);
       return true; }},
    {"DLBT_GetDownloaderInfo", [](const Module& e, const Args& a) {
       DLBT_DOWNLOADER_INFO d;
       return e.DLBT_GetDownloaderInfo(a.task, &d) == -1; }},
    {"DLBT_PreShutdown", [](const Module& e, const Args&) {
       e.DLBT_PreShutdown();
       return true; }, CallSession::kEndedAfter},
    {"DLBT_Shutdown", [](const Module& e, const Args&) {
       e.DLBT_Shutdown();
       return true; }, CallSession::kEndedAfter},
    {"DLBT_SetUploadLimit", [](const Module& e, const Args&) {
       e.DLBT_SetUploadLimit(1 << 20);
       return true; }},
    {"DLBT_SetDownloadLimit", [](const Module& e, const Args&) {
       e.DLBT_SetDownloadLimit(1 << 20);
       return true; }},
    {"DLBT_Downloader_SetSuperSeeding", [](const Module& e, const Args& a) {
       e.DLBT_Downloader_SetSuperSeeding(a.task, 1);
       return true; }},
    {"DLBT_Downloader_SetInitialSeeding", [](const Module& e, const Args& a) {
       e.DLBT_Downloader_SetInitialSeeding(a.task, 1);
       return true; }},
    {"DLBT_Downloader_SetHttpUse", [](const Module& e, const Args& a) {
       e.DLBT_Downloader_SetHttpUse(a.task, DLBT_HTTP_FILL);
       return true; }},
};

#define DLBT_ENTRY_NAME_(ret, name, params) #name,
const char* const kEntryPointNames[] = {DLBT_ENTRY_POINTS(DLBT_ENTRY_NAME_) DLBT_TOOL_ENTRY_POINTS(DLBT_ENTRY_NAME_)};
#undef DLBT_ENTRY_NAME_

std::string Describe(const std::exception_ptr& escaped) {
  try {
    std::rethrow_exception(escaped);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "an exception of another kind";
  }
}

// libtorrent reports a failed allocation by throwing; no exception may cross
// the C interface. Each entry point is called with the first allocation on
// the calling thread failing, then the second, and so on until a call gets
// through without one failing: it answers its failure value, never throws.
TEST_F(EngineSwarm, AFailedAllocationInAnyCallGivesItsFailureValue) {
  for (const char* name : kEntryPointNames) {
    EXPECT_TRUE(std::any_of(std::begin(kLiveTaskCalls), std::end(kLiveTaskCalls),
                            [&](const LiveTaskCall& row) { return std::strcmp(row.name, name) == 0; }))
        << "no row for " << name;
  }
  std::string content = MakeContent(kGame);
  std::string torrent = MakeTorrent(content + "/Game");
  const std::vector<unsigned char> torrentBytes = swarm::ReadAll(torrent);
  const std::wstring folder = Wide(content);
  // A seeding task on the complete files: its state, progress, bytes and
  // records differ from the failure values. A Release that failed may leave
  // its torrent paused in the session, and a new task takes it over.
  auto seedingTask = [&] {
    DLBT_HANDLE task = Create(torrent, content);
    EXPECT_NE(task, 0u);
    engine_.DLBT_Downloader_Resume(task);
    EXPECT_EQ(WaitFinished(task, 30s), DLBT_STATE_SEEDING);
    return task;
  };
  auto stop = [&] {
    engine_.DLBT_PreShutdown();
    engine_.DLBT_Shutdown();
    started_ = false;
  };
  DLBT_HANDLE task = 0;
  // A call that failed may have ended the engine or removed the task
  // (Release does so first): both are made again.
  auto ensureSeeding = [&] {
    if (engine_.DLBT_GetListenPort() == 0) {
      stop();
      Start();
      task = 0;
    }
    if (engine_.DLBT_Downloader_GetTotalFileSize(task) == DLBT_NO_VALUE) task = seedingTask();
  };
  constexpr long kMostAllocations = 5000;
  long failures = 0;
  for (const LiveTaskCall& entry : kLiveTaskCalls) {
    SCOPED_TRACE(entry.name);
    // A call around which the session starts or ends costs a session's
    // start (about 0.1 s): past its first allocations, about every fifth
    // fails, which still finds a call that lets an exception through.
    const bool restarts = entry.session != CallSession::kSeeding;
    for (long n = 1;; n += restarts ? 1 + n / 4 : 1) {
      ASSERT_LT(n, kMostAllocations) << "never got through";
      if (entry.session == CallSession::kStopped) {
        stop();
      } else {
        ensureSeeding();
        ASSERT_FALSE(HasFailure());
      }
      const std::string mirror = "http://127.0.0.1:1/m" + std::to_string(n) + "/";
      const CallArguments arguments{task, &torrentBytes, folder.c_str(), mirror.c_str()};
      bool answeredFailure = false;
      bool failed = false;
      std::exception_ptr escaped;
      {
        const swarm::FailingAllocation failing(n);
        try {
          answeredFailure = entry.call(engine_, arguments);
        } catch (...) {
          escaped = std::current_exception();
        }
        failed = failing.Failed();
      }
      started_ = true;  // whatever the call left, TearDown ends it
      if (entry.session == CallSession::kEndedAfter) stop();
      if (escaped) {
        ADD_FAILURE() << "allocation " << n << ": an exception left the module: " << Describe(escaped);
      } else if (failed) {
        EXPECT_TRUE(answeredFailure) << "allocation " << n << ": not the failure value";
      }
      if (!failed) break;
      ++failures;
    }
  }
  // The failures reached the module: this test program's operator new serves
  // the module and libtorrent too.
  EXPECT_GT(failures, 0);
  // Still usable after all of them.
  ensureSeeding();
  EXPECT_EQ(engine_.DLBT_Downloader_GetTotalFileSize(task), TotalSize(kGame));
}

// A bigger game for the bad-source swarms: a mirror at full speed beside a
// server peer limited to 2 MiB/s, so both deliver pieces and most pieces mix
// blocks from both.
const std::vector<File> kBigGame = {
    {"Game/a.bin", 6 * 1024 * 1024 + 1},
    {"Game/b.bin", 4 * 1024 * 1024 + 3},
    {"Game/c.bin", 2 * 1024 * 1024},
};

enum class MirrorFault { kWholeFileWrong, kFewBlocksWrong, kMissingFile, kErrorForEveryRequest,
                         kStallMidBody, kCutMidBody, kWholeFileForRange };

struct FaultCase {
  const char* name;
  MirrorFault fault;
  // Every body byte the mirror sends is file data the engine reads, so the
  // HTTP count must match what the mirror sent. Elsewhere part of it is not
  // payload (error pages, a whole file for a range) or is still in flight
  // when the engine drops the mirror.
  bool allSentArrives;
  // Downloads one after the other, each a new task beside the same sources:
  // a stall that comes only now and then shows in one of several.
  int runs = 1;
  int sessionsPerMirror = 2;
  // What the engine says of the mirror, when it must say something.
  const char* said = nullptr;
  // The honest seeder's address. The mirror is on 127.0.0.1: one host that
  // serves both, as a small deployment does, puts the seeder there too.
  const char* seederAddress = "127.0.0.2";
};

const FaultCase kFaultCases[] = {
    {"WholeFileWrong", MirrorFault::kWholeFileWrong, false, 5, 4, ": sent data that failed the hash check: set aside"},
    {"WholeFileWrongSameAddress", MirrorFault::kWholeFileWrong, false, 5, 4,
     ": sent data that failed the hash check: set aside", "127.0.0.1"},
    {"FewBlocksWrong", MirrorFault::kFewBlocksWrong, false},
    {"MissingFile", MirrorFault::kMissingFile, false},
    {"ErrorForEveryRequest", MirrorFault::kErrorForEveryRequest, false},
    {"StallMidBody", MirrorFault::kStallMidBody, true},
    {"CutMidBody", MirrorFault::kCutMidBody, true},
    {"WholeFileForRange", MirrorFault::kWholeFileForRange, false, 1, 2,
     ": answered a range request with other bytes (no Range support): set aside"},
};

void Patch(const std::string& file, long offset, std::uint32_t seed, long size) {
  std::FILE* f = std::fopen(file.c_str(), "r+b");
  ASSERT_NE(f, nullptr);
  std::fseek(f, offset, SEEK_SET);
  for (long i = 0; i < size; ++i) std::fputc(static_cast<int>((seed + static_cast<std::uint32_t>(i) * 7u) & 0xFF) ^ 0xA5, f);
  std::fclose(f);
}

class MirrorFaults : public EngineSwarm, public ::testing::WithParamInterface<FaultCase> {};

// Each fault beside an honest server peer: the download completes with the
// right bytes, the mirror is not hammered, and the HTTP count is no more than
// what the mirror sent.
TEST_P(MirrorFaults, CompleteFromTheHonestPeer) {
  const MirrorFault fault = GetParam().fault;
  std::string content = MakeContent(kBigGame);
  std::string torrent = MakeTorrent(content + "/Game");
  std::string www = root_ + "/www";
  swarm::CopyTree(content + "/Game", www + "/Game");
  if (fault == MirrorFault::kWholeFileWrong) swarm::WriteContent(www + "/Game/b.bin", kBigGame[1].size, 77);
  if (fault == MirrorFault::kFewBlocksWrong)
    for (long at : {100000L, 1500000L, 3000000L, 5000000L}) Patch(www + "/Game/a.bin", at, 3, 4096);
  if (fault == MirrorFault::kMissingFile) fs::remove(www + "/Game/c.bin");

  swarm::Seeder seeder;
  ASSERT_TRUE(seeder.Start(root_, torrent, content, 2 * 1024 * 1024, GetParam().seederAddress));
  swarm::Mirror nginx;
  std::unique_ptr<swarm::FaultMirror> scripted;
  std::string url;
  if (fault == MirrorFault::kStallMidBody || fault == MirrorFault::kCutMidBody ||
      fault == MirrorFault::kWholeFileForRange) {
    scripted = std::make_unique<swarm::FaultMirror>(
        www, fault == MirrorFault::kStallMidBody ? swarm::FaultMirror::kStallMidBody
             : fault == MirrorFault::kCutMidBody ? swarm::FaultMirror::kCutMidBody
                                                 : swarm::FaultMirror::kWholeFileForRange);
    ASSERT_TRUE(scripted->Start());
    url = "http://127.0.0.1:" + std::to_string(scripted->port());
  } else {
    ASSERT_TRUE(nginx.Start(root_ + "/nginx", www, "",
                            fault == MirrorFault::kErrorForEveryRequest ? "return 500;" : ""));
    url = nginx.Url("");
  }

  Start(seeder.address());
  const unsigned seederPort = static_cast<unsigned>(seeder.port());
  const int mirrorPort = scripted ? scripted->port() : nginx.port();
  // Engine and mirror figures only grow: each run is judged by what it added.
  DLBT_KERNEL_INFO before = Kernel();
  std::uint64_t servedBefore = 0;
  int requestsBefore = 0;
  for (int run = 1; run <= GetParam().runs; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    std::string folder = root_ + "/dl" + std::to_string(run);
    DLBT_HANDLE task = Create(torrent, folder, &seeder, GetParam().sessionsPerMirror);
    ASSERT_NE(task, 0u);
    auto began = std::chrono::steady_clock::now();
    testing::internal::CaptureStderr();
    int state = WaitFinished(task, 150s, [&] {  // the program re-adds its sources all the time
      engine_.DLBT_Downloader_AddHttpDownload(task, url.c_str());
      engine_.DLBT_Downloader_AddPeerSource(task, seeder.address().c_str(), seederPort);
    });
    const std::string said = testing::internal::GetCapturedStderr();
    std::cerr << said;
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - began);
    if (GetParam().said) {
      EXPECT_NE(said.find("DLBT: mirror " + url + GetParam().said), std::string::npos) << said;
    }
    // Whatever the mirror sent, the honest seeder is never blamed for it.
    EXPECT_EQ(said.find("DLBT: peer " + seeder.address() + ":" + std::to_string(seederPort) + " banned"),
              std::string::npos)
        << said;
    ASSERT_TRUE(state == DLBT_STATE_FINISHED || state == DLBT_STATE_SEEDING) << "state " << state;
    ExpectSameFiles(kBigGame, folder);
    engine_.DLBT_Downloader_Release(task, 0);
    // The mirror's figures are complete once it has finished every response
    // the released task left open.
    EXPECT_TRUE(swarm::WaitForServerIdle(mirrorPort, 30s));

    const DLBT_KERNEL_INFO k = Kernel();
    const std::uint64_t http = k.httpDownloaded - before.httpDownloaded;
    const std::uint64_t server = k.serverPeerDownloaded - before.serverPeerDownloaded;
    const std::uint64_t peer = k.peerDownloaded - before.peerDownloaded;
    const std::uint64_t total = k.totalDownloaded - before.totalDownloaded;
    const std::uint64_t served = (scripted ? scripted->bytesSent() : nginx.BytesSent()) - servedBefore;
    const int requests = (scripted ? scripted->requests() : nginx.Requests()) - requestsBefore;
    std::cerr << GetParam().name << " run " << run << ": " << seconds.count() << " s, mirror sent " << served
              << " in " << requests << " requests; counted http " << http << " server " << server << " total "
              << total << "\n";
    // What the mirror sent (to the last byte of a response cut short) bounds
    // what was counted for it, through every reconnect to it; what arrived of
    // it is all counted.
    EXPECT_LE(http, served + served / 100);
    if (GetParam().allSentArrives) {
      EXPECT_GE(http + served / 100, served);
    }
    EXPECT_GE(total, TotalSize(kBigGame));
    EXPECT_EQ(total, http + server + peer);
    EXPECT_LT(requests, 400);  // no busy loop: 12 MiB is 192 pieces
    before = k;
    servedBefore += served;
    requestsBefore += requests;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, MirrorFaults, ::testing::ValuesIn(kFaultCases),
                         [](const ::testing::TestParamInfo<FaultCase>& i) { return std::string(i.param.name); });

// A peer that answers every request with wrong bytes beside an honest, slower
// seeder: it is banned (the engine stops connecting to it although the
// program keeps adding it) and the download completes from the seeder.
TEST_F(EngineSwarm, GarbagePeerIsBannedAndTheDownloadCompletes) {
  std::string content = MakeContent(kGame);
  std::string torrent = MakeTorrent(content + "/Game");
  const int pieces = static_cast<int>((TotalSize(kGame) + kPieceKib * 1024 - 1) / (kPieceKib * 1024));
  swarm::GarbagePeer garbage(pieces);
  ASSERT_TRUE(garbage.Start());
  swarm::Seeder seeder;
  ASSERT_TRUE(seeder.Start(root_, torrent, content, 512 * 1024, "127.0.0.2"));

  Start();
  std::string folder = root_ + "/dl";
  DLBT_HANDLE task = Create(torrent, folder);
  ASSERT_NE(task, 0u);
  const unsigned seederPort = static_cast<unsigned>(seeder.port());
  const unsigned garbagePort = static_cast<unsigned>(garbage.port());
  int state = WaitFinished(task, 120s, [&] {
    engine_.DLBT_Downloader_AddPeerSource(task, "127.0.0.1", garbagePort);
    engine_.DLBT_Downloader_AddPeerSource(task, seeder.address().c_str(), seederPort);
  });
  ASSERT_TRUE(state == DLBT_STATE_FINISHED || state == DLBT_STATE_SEEDING) << "state " << state;
  ExpectSameFiles(kGame, folder);
  std::cerr << "garbage peer: " << garbage.handshakes() << " handshakes, " << garbage.blocksSent()
            << " blocks\n";
  EXPECT_GT(garbage.blocksSent(), 0u);    // it took part
  EXPECT_LE(garbage.handshakes(), 3);     // and was not let back in after the ban
  engine_.DLBT_Downloader_Release(task, 0);
}

// A save folder on a file system that fills up during the download (an 8 MiB
// tmpfs in a mount namespace of the test's own, so no root is needed, with
// 5 MiB taken by another file): the task is paused with a disk-full error,
// not finished and not spinning, and what was written stays. Once the other
// file is gone, Resume finishes the download. The test runs itself again
// inside the namespace; without user namespaces it is skipped.
TEST_F(EngineSwarm, FullDiskPausesTheTaskUntilResumedWithSpace) {
  const char* small = std::getenv("KVDL_SMALL_FS");
  if (!small) {
    fs::create_directories(root_ + "/small");
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string inner = "mount -t tmpfs -o size=8m tmpfs \"$KVDL_SMALL_FS\" || exit 77; exec \"" + self +
                              "\" --gtest_filter=EngineSwarm.FullDiskPausesTheTaskUntilResumedWithSpace";
    tmp_.SetEnv("KVDL_SMALL_FS", root_ + "/small");
    int status = swarm::Run({"/usr/bin/unshare", "-rm", "/bin/sh", "-c", inner}, root_ + "/inner.log");
    if (status == 77 || status == -1) GTEST_SKIP() << "no mount namespace here";
    const auto log = swarm::ReadAll(root_ + "/inner.log");
    EXPECT_EQ(status, 0) << std::string(log.begin(), log.end());
    return;
  }
  const std::string filler = std::string(small) + "/other.bin";
  swarm::WriteContent(filler, 5 * 1024 * 1024, 99);
  std::string content = MakeContent(kGame);
  std::string torrent = MakeTorrent(content + "/Game");
  // nginx wants to change users, which a user namespace does not allow: the
  // seeder feeds the task.
  swarm::Seeder seeder;
  ASSERT_TRUE(seeder.Start(root_, torrent, content, 2 * 1024 * 1024, "127.0.0.2"));
  Start();
  const std::string folder = std::string(small) + "/dl";
  DLBT_HANDLE task = Create(torrent, folder);
  ASSERT_NE(task, 0u);
  const unsigned seederPort = static_cast<unsigned>(seeder.port());
  engine_.DLBT_Downloader_AddPeerSource(task, seeder.address().c_str(), seederPort);
  ASSERT_TRUE(WaitUntil([&] { return engine_.DLBT_Downloader_GetState(task) == DLBT_STATE_PAUSED; }, 60s))
      << "state " << engine_.DLBT_Downloader_GetState(task);
  EXPECT_EQ(engine_.DLBT_Downloader_IsPaused(task), 1);
  EXPECT_EQ(engine_.DLBT_Downloader_GetError(task), DLBT_ERROR_DISK_FULL);
  const unsigned long long kept = engine_.DLBT_Downloader_GetDownloadedBytes(task);
  EXPECT_GT(kept, 0u);
  EXPECT_LT(kept, TotalSize(kGame));
  std::this_thread::sleep_for(2s);  // stays paused: no retry loop of its own
  EXPECT_EQ(engine_.DLBT_Downloader_GetState(task), DLBT_STATE_PAUSED);
  EXPECT_EQ(engine_.DLBT_Downloader_GetError(task), DLBT_ERROR_DISK_FULL);

  fs::remove(filler);
  engine_.DLBT_Downloader_Resume(task);
  EXPECT_EQ(engine_.DLBT_Downloader_GetError(task), DLBT_ERROR_NONE);
  int state = WaitFinished(task, 60s, [&] {  // the program re-adds its peer sources
    engine_.DLBT_Downloader_AddPeerSource(task, seeder.address().c_str(), seederPort);
  });
  ASSERT_TRUE(state == DLBT_STATE_FINISHED || state == DLBT_STATE_SEEDING)
      << "state " << state << ", error " << engine_.DLBT_Downloader_GetError(task) << ", "
      << engine_.DLBT_Downloader_GetDownloadedBytes(task) << " of " << TotalSize(kGame);
  ExpectSameFiles(kGame, folder);
  EXPECT_EQ(engine_.DLBT_Downloader_GetError(task), DLBT_ERROR_NONE);
  engine_.DLBT_Downloader_Release(task, 0);
}

// Bytes of `files` under `folder` that already equal the content, counted in
// whole 64 KiB chunks of each file: about what a restart finds on disk.
std::uint64_t BytesAlreadyThere(const std::string& root, const std::vector<File>& files, const std::string& folder) {
  constexpr std::size_t kChunk = 64 * 1024;
  std::uint64_t kept = 0;
  for (const auto& f : files) {
    const auto want = swarm::ReadAll(root + "/src/" + f.path);
    const auto have = swarm::ReadAll(folder + "/" + f.path);
    for (std::size_t at = 0; at + kChunk <= std::min(want.size(), have.size()); at += kChunk)
      if (std::equal(want.begin() + at, want.begin() + at + kChunk, have.begin() + at)) kept += kChunk;
  }
  return kept;
}

std::string TextOf(const std::string& file) {
  const auto bytes = swarm::ReadAll(file);
  return std::string(bytes.begin(), bytes.end());
}

// Crash safety: dlbt-fetch (the program's start-up sequence and task) is
// killed with SIGKILL at random points of a download, one of them as soon as
// a restart reports its first state (while it checks what is on disk, when
// the checking lasts that long), and started again on the same folder each
// time; the last run finishes with every byte right, having fetched little
// more than what was missing. KVDL_CRASH_KILLS sets the number of kills
// (scripts/crash-loop runs ten).
TEST_F(EngineSwarm, KilledDownloadsFinishWhenStartedAgain) {
  const char* killsSetting = std::getenv("KVDL_CRASH_KILLS");
  const int kills = killsSetting ? std::max(1, std::atoi(killsSetting)) : 3;
  std::string content = MakeContent(kBigGame);
  std::string torrent = MakeTorrent(content + "/Game");
  swarm::Seeder seeder;
  ASSERT_TRUE(seeder.Start(root_, torrent, content, 1024 * 1024, "127.0.0.2"));
  const std::string folder = root_ + "/dl";
  const std::vector<std::string> fetch = {DLBT_FETCH_PATH, "--peer",
                                          seeder.address() + ":" + std::to_string(seeder.port()),
                                          "--timeout", "120", torrent, folder};
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  // A run is killed once it has fetched a random share of the game, small
  // enough that every kill falls before the end, or at most 5 s after it
  // started downloading (a slow run is killed all the same).
  const std::uint64_t total = TotalSize(kBigGame);
  std::uniform_int_distribution<std::uint64_t> share(total / (2 * (kills + 1)), total / (kills + 1));
  std::cerr << "crash loop: seed " << seed << ", " << kills << " kills\n";

  for (int run = 0; run < kills; ++run) {
    const std::string log = root_ + "/fetch-" + std::to_string(run) + ".log";
    swarm::Process p;
    ASSERT_TRUE(p.Start(fetch, log, {"DLBT_FETCH_TRACE=1"}));
    // The trace has one line a poll:
    // "<seconds> state <state> conn <n> http <bytes> server <bytes> peer <bytes>".
    struct Poll {
      int state = -1;
      std::uint64_t bytes = 0;
    };
    auto lastPoll = [&] {
      const std::string text = TextOf(log);
      const auto at = text.rfind(" state ");
      Poll poll;
      if (at == std::string::npos) return poll;
      unsigned long long http = 0, server = 0, peer = 0;
      int conn = 0;
      if (std::sscanf(text.c_str() + at, " state %d conn %d http %llu server %llu peer %llu", &poll.state, &conn,
                      &http, &server, &peer) == 5)
        poll.bytes = http + server + peer;
      return poll;
    };
    const bool atFirstState = run == 1;  // a restart: it checks the files first
    const std::uint64_t killAt = share(random);
    std::optional<std::chrono::steady_clock::time_point> downloadingSince;
    Poll poll;
    while (p.Running()) {
      poll = lastPoll();
      if (atFirstState && poll.state != -1) break;
      if (poll.state == DLBT_STATE_DOWNLOADING && !downloadingSince)
        downloadingSince = std::chrono::steady_clock::now();
      if (poll.bytes >= killAt || (downloadingSince && std::chrono::steady_clock::now() - *downloadingSince > 5s))
        break;
      std::this_thread::sleep_for(5ms);
    }
    const bool killed = p.Running();
    p.Kill();
    std::cerr << "run " << run << ": " << (killed ? "killed" : "ended") << " in state " << poll.state << " after "
              << poll.bytes << " bytes\n";
  }

  const std::uint64_t there = BytesAlreadyThere(root_, kBigGame, folder);
  const std::string log = root_ + "/fetch-last.log";
  ASSERT_EQ(swarm::Run(fetch, log), 0) << TextOf(log);
  ExpectSameFiles(kBigGame, folder);
  const std::string text = TextOf(log);
  const auto at = text.find("bytes=");
  ASSERT_NE(at, std::string::npos) << text;
  const std::uint64_t fetched = std::strtoull(text.c_str() + at + 6, nullptr, 10);
  std::cerr << "last run: " << there << " bytes were there, fetched " << fetched << " of " << total << "\n";
  EXPECT_GT(there, 0u) << "the killed runs left nothing";
  // What was there is kept: the pieces in flight at the kills (and the end
  // game's few duplicates) are all that comes again.
  EXPECT_LE(fetched, total - there + total / 10);
}

// Every total only grows, through a pause and a resume in the middle of a
// swarm download, and covers the content and each source's count.
TEST_F(EngineSwarm, TotalsOnlyGrowThroughPauseAndResume) {
  std::string content = MakeContent(kBigGame);
  std::string torrent = MakeTorrent(content + "/Game");
  swarm::Seeder seeder;
  ASSERT_TRUE(seeder.Start(root_, torrent, content, 2 * 1024 * 1024));
  swarm::Mirror mirror;
  ASSERT_TRUE(mirror.Start(root_ + "/nginx", content, "256k"));
  Start("127.0.0.1");
  DLBT_HANDLE task = Create(torrent, root_ + "/dl", &seeder);
  ASSERT_NE(task, 0u);
  engine_.DLBT_Downloader_AddHttpDownload(task, mirror.Url("").c_str());

  DLBT_KERNEL_INFO last{};
  std::uint64_t lastUploaded = 0;
  auto check = [&] {
    DLBT_KERNEL_INFO k = Kernel();
    EXPECT_GE(k.totalDownloaded, last.totalDownloaded);
    EXPECT_GE(k.totalUploaded, last.totalUploaded);
    EXPECT_GE(k.httpDownloaded, last.httpDownloaded);
    EXPECT_GE(k.serverPeerDownloaded, last.serverPeerDownloaded);
    EXPECT_GE(k.peerDownloaded, last.peerDownloaded);
    EXPECT_GE(k.connectionSeconds, last.connectionSeconds);
    DLBT_DOWNLOADER_INFO d;
    if (engine_.DLBT_GetDownloaderInfo(task, &d) == 0) {
      EXPECT_GE(d.uploaded, lastUploaded);
      lastUploaded = d.uploaded;
    }
    last = k;
  };
  auto deadline = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < deadline &&
         engine_.DLBT_Downloader_GetDownloadedBytes(task) < TotalSize(kBigGame) / 3) {
    check();
    std::this_thread::sleep_for(100ms);
  }
  engine_.DLBT_Downloader_Pause(task);
  for (int i = 0; i < 20; ++i) {
    check();
    std::this_thread::sleep_for(100ms);
  }
  engine_.DLBT_Downloader_Resume(task);
  int state = WaitFinished(task, 120s, check);
  ASSERT_TRUE(state == DLBT_STATE_FINISHED || state == DLBT_STATE_SEEDING) << "state " << state;
  ExpectSameFiles(kBigGame, root_ + "/dl");
  check();
  DLBT_KERNEL_INFO k = Kernel();
  EXPECT_GE(k.totalDownloaded, TotalSize(kBigGame));
  EXPECT_GE(k.totalDownloaded, k.httpDownloaded);
  EXPECT_GE(k.totalDownloaded, k.serverPeerDownloaded);
  EXPECT_GT(k.connectionSeconds, 0u);
  engine_.DLBT_Downloader_Release(task, 0);
  DLBT_KERNEL_INFO after = Kernel();  // the released task keeps its share
  EXPECT_GE(after.totalDownloaded, k.totalDownloaded);
  EXPECT_GE(after.httpDownloaded, k.httpDownloaded);
}

// An executable file keeps its execute bit from the operator's folder through
// the torrent to the downloaded copy; other files do not get one.
TEST_F(EngineSwarm, ExecutableFilesArriveExecutable) {
  const std::vector<File> files = {{"Game/install.sh", 3000}, {"Game/data.bin", 200000}};
  std::string content = MakeContent(files);
  fs::permissions(content + "/Game/install.sh", fs::perms::owner_all | fs::perms::group_read |
                                                    fs::perms::group_exec | fs::perms::others_read |
                                                    fs::perms::others_exec);
  std::string torrent = MakeTorrent(content + "/Game");
  swarm::Mirror mirror;
  ASSERT_TRUE(mirror.Start(root_ + "/nginx", content, ""));
  Start();
  std::string folder = root_ + "/dl";
  DLBT_HANDLE task = FinishFromMirror(mirror, torrent, folder);
  ASSERT_NE(task, 0u);
  engine_.DLBT_Downloader_Release(task, 0);
  ExpectSameFiles(files, folder);
  struct stat st{};
  ASSERT_EQ(stat((folder + "/Game/install.sh").c_str(), &st), 0);
  EXPECT_NE(st.st_mode & S_IXUSR, 0u);
  ASSERT_EQ(stat((folder + "/Game/data.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH), 0u);
}

}  // namespace

namespace {

// A figure of dlbt-fetch's result line ("seconds=S bytes=B http=H server=V
// peer=P ..."); 0 when the line lacks it.
std::uint64_t FetchFigure(const std::string& text, const std::string& name) {
  const auto at = text.find(" " + name + "=");
  return at == std::string::npos ? 0 : std::strtoull(text.c_str() + at + name.size() + 2, nullptr, 10);
}

}  // namespace

// Players started together around a super-seeding operator seeder (1 MiB/s,
// which alone would need 36 s for the three): all finish with the game, and
// part of it travelled from player to player. Each player is a process of its
// own on a loopback address of its own, as on players' machines.
TEST_F(EngineSwarm, PlayersAroundASuperSeedingSeederExchangePieces) {
  std::string content = MakeContent(kBigGame);
  std::string torrent = MakeTorrent(content + "/Game");
  swarm::Seeder seeder;
  ASSERT_TRUE(seeder.Start(root_, torrent, content, 1024 * 1024, "127.0.0.2", {"--super-seed"}));
  constexpr int kPlayers = 3;
  std::vector<std::unique_ptr<swarm::Process>> players;
  for (int i = 0; i < kPlayers; ++i) {
    const std::string n = std::to_string(i);
    players.push_back(std::make_unique<swarm::Process>());
    ASSERT_TRUE(players.back()->Start(
        {DLBT_FETCH_PATH, "--peer", seeder.address() + ":" + std::to_string(seeder.port()), "--server",
         seeder.address(), "--timeout", "150", torrent, root_ + "/player" + n},
        root_ + "/player" + n + ".log",
        {"DLBT_LOOPBACK_ONLY=127.0.0.1" + n, "XDG_CACHE_HOME=" + root_ + "/cache" + n}));
  }
  std::uint64_t fromPlayers = 0, fromSeeder = 0;
  for (int i = 0; i < kPlayers; ++i) {
    const std::string n = std::to_string(i);
    EXPECT_EQ(players[i]->Wait(), 0) << TextOf(root_ + "/player" + n + ".log");
    const std::string log = TextOf(root_ + "/player" + n + ".log");
    ExpectSameFiles(kBigGame, root_ + "/player" + n);
    fromPlayers += FetchFigure(log, "peer");
    fromSeeder += FetchFigure(log, "server");
  }
  std::cerr << "from the seeder " << fromSeeder << ", from other players " << fromPlayers << " bytes\n";
  EXPECT_GT(fromPlayers, 0u);
  EXPECT_GT(fromSeeder, 0u);
}

// A super-seeding seeder still serves a player that is alone with it, of this
// engine or of another client (libtorrent with its defaults: lt_client.py).
TEST_F(EngineSwarm, SuperSeedingSeederServesALonePlayerOfEitherClient) {
  std::string content = MakeContent(kBigGame);
  std::string torrent = MakeTorrent(content + "/Game");
  swarm::Seeder seeder;
  ASSERT_TRUE(seeder.Start(root_, torrent, content, 0, "127.0.0.2", {"--super-seed"}));
  const std::string peer = seeder.address() + ":" + std::to_string(seeder.port());
  // Alone with a super-seeder a player gets a piece a round trip at a time,
  // after libtorrent's 10 s wait: on a loaded machine that can take a minute.
  const std::string bound = "100";
  const std::vector<std::pair<std::string, std::vector<std::string>>> clients = {
      {"engine", {DLBT_FETCH_PATH, "--peer", peer, "--timeout", bound, torrent, root_ + "/engine"}},
      {"libtorrent", {"/usr/bin/python3", LT_CLIENT_PATH, "--peer", peer, "--timeout", bound, torrent,
                      root_ + "/libtorrent"}},
  };
  for (const auto& [name, argv] : clients) {
    const std::string log = root_ + "/" + name + ".log";
    EXPECT_EQ(swarm::Run(argv, log), 0) << name << ": " << TextOf(log);
    ExpectSameFiles(kBigGame, root_ + "/" + name);
  }
}

namespace {

// One line of an initial-seeding seeder's trace: "... initial seeding: ADDRESS:PORT WHAT N".
struct SeedingEvent {
  std::string address;  // the peer's address, without its port
  std::string what;     // holds, suggest, refuse or serve
  int n;
};

std::vector<SeedingEvent> SeedingTrace(const std::string& log) {
  std::vector<SeedingEvent> out;
  std::istringstream in(TextOf(log));
  std::string line;
  const std::string tag = "initial seeding: ";
  while (std::getline(in, line)) {
    const auto at = line.find(tag);
    if (at == std::string::npos) continue;
    std::istringstream fields(line.substr(at + tag.size()));
    SeedingEvent e;
    std::string endpoint;
    if (!(fields >> endpoint >> e.what >> e.n)) continue;
    e.address = endpoint.substr(0, endpoint.rfind(':'));
    out.push_back(e);
  }
  return out;
}

}  // namespace

// Players starting together around an initial-seeding seeder (2 MiB/s, which
// alone would need 24 s for the four): the seeder suggests each of them pieces
// of its own, the first piece each asks the seeder for is one suggested to it
// (this engine and libtorrent with its defaults alike), so no two start on the
// same piece; all finish with the game, and part of it went from player to
// player.
TEST_F(EngineSwarm, PlayersStartingTogetherGetDifferentPiecesFromAnInitialSeeder) {
  std::string content = MakeContent(kBigGame);
  std::string torrent = MakeTorrent(content + "/Game");
  swarm::Seeder seeder;
  ASSERT_TRUE(seeder.Start(root_, torrent, content, 2 * 1024 * 1024, "127.0.0.2", {"--initial-seed", "--trace"}));
  const std::string peer = seeder.address() + ":" + std::to_string(seeder.port());
  struct Player {
    std::string address, client;
    swarm::Process process;
  };
  std::vector<std::unique_ptr<Player>> players;
  for (int i = 0; i < 4; ++i) {
    const std::string n = std::to_string(i);
    auto p = std::make_unique<Player>();
    p->address = "127.0.0.1" + n;
    p->client = i < 3 ? "engine" : "libtorrent";
    const std::string folder = root_ + "/player" + n, log = folder + ".log";
    const bool started =
        i < 3 ? p->process.Start({DLBT_FETCH_PATH, "--peer", peer, "--server", seeder.address(), "--timeout", "150",
                                  torrent, folder},
                                 log, {"DLBT_LOOPBACK_ONLY=" + p->address, "XDG_CACHE_HOME=" + root_ + "/cache" + n})
              : p->process.Start({"/usr/bin/python3", LT_CLIENT_PATH, "--peer", peer, "--address", p->address,
                                  "--timeout", "150", torrent, folder},
                                 log);
    ASSERT_TRUE(started);
    players.push_back(std::move(p));
  }
  std::uint64_t fromPlayers = 0;
  for (size_t i = 0; i < players.size(); ++i) {
    const std::string folder = root_ + "/player" + std::to_string(i);
    EXPECT_EQ(players[i]->process.Wait(), 0) << TextOf(folder + ".log");
    ExpectSameFiles(kBigGame, folder);
    fromPlayers += FetchFigure(TextOf(folder + ".log"), "peer");
  }
  EXPECT_GT(fromPlayers, 0u);

  const auto trace = SeedingTrace(seeder.log());
  std::set<int> firstPieces;
  for (const auto& p : players) {
    std::set<int> suggested;
    int first = -1;
    std::string seen;  // its first events, for the failure message
    for (const auto& e : trace) {
      if (e.address != p->address) continue;
      seen += " " + e.what + " " + std::to_string(e.n) + ";";
      if (e.what == "suggest") suggested.insert(e.n);
      if (e.what == "serve") {
        first = e.n;
        break;
      }
    }
    ASSERT_GE(first, 0) << p->client << " " << p->address << " was never served";
    EXPECT_TRUE(suggested.count(first)) << p->client << " " << p->address << " first asked for piece " << first
                                         << ", not one suggested to it:" << seen;
    EXPECT_TRUE(firstPieces.insert(first).second) << "two players started on piece " << first;
  }
}

namespace {

// A peer that speaks the protocol by hand to `port` on `address`: handshake
// (with or without the fast extension), no pieces, interested; once unchoked
// it asks for the first block of `piece` and returns the id of the answer
// (7 the block, 16 refused; -1 none within 20 s), with the pieces suggested
// to it until then.
int AskForBlock(const std::string& torrent, const std::string& address, int port, bool fast, int piece,
                std::set<int>& suggested) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  timeval timeout{20, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  inet_pton(AF_INET, address.c_str(), &to.sin_addr);
  auto readExactly = [fd](char* p, size_t n) { return swarm::ReadExactly(fd, p, n); };
  int answer = -1;
  std::string reserved(8, '\0');
  if (fast) reserved[7] = 0x04;
  const std::string infoHash = lt::torrent_info(torrent).info_hashes().v1.to_string();
  if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
      swarm::SendAll(fd, std::string("\x13" "BitTorrent protocol") + reserved + infoHash + "-WP0001-wirepeer0001" +
                             (fast ? swarm::Message(0x0F, "") : "") + swarm::Message(2, ""))) {
    char handshake[68];
    bool asked = false;
    if (readExactly(handshake, sizeof handshake)) {
      char head[4];
      while (answer < 0 && readExactly(head, 4)) {
        const std::uint32_t length = swarm::FromBe32(head);
        if (length == 0) continue;
        if (length > (1u << 20)) break;
        std::string body(length, '\0');
        if (!readExactly(&body[0], length)) break;
        const int id = body[0];
        if (id == 13 && length == 5) suggested.insert(static_cast<int>(swarm::FromBe32(&body[1])));
        if (id == 1 && !asked)
          asked = swarm::SendAll(fd, swarm::Message(6, swarm::Be32(static_cast<std::uint32_t>(piece)) + swarm::Be32(0) +
                                                          swarm::Be32(16 * 1024)));
        if ((id == 7 || id == 16) && length >= 9 && swarm::FromBe32(&body[1]) == static_cast<std::uint32_t>(piece))
          answer = id;
      }
    }
  }
  close(fd);
  return answer;
}

}  // namespace

// An initial-seeding seeder (slow, 128 KiB/s) serving a player, when a
// second player that holds most of the game (all but the last file) connects
// to it: a peer that speaks the fast extension is then refused a piece the
// holder has and is steered to pieces it lacks, a peer without the fast
// extension is served it; the first player, no longer served such pieces
// at once, gets them from the holder (which finds it through the seeder's
// peer exchange) and finishes with the game.
TEST_F(EngineSwarm, InitialSeederRefusesAPieceAnotherPlayerHolds) {
  std::string content = MakeContent(kBigGame);
  std::string torrent = MakeTorrent(content + "/Game");
  swarm::Seeder seeder;
  ASSERT_TRUE(seeder.Start(root_, torrent, content, 128 * 1024, "127.0.0.2", {"--initial-seed", "--trace"}));
  auto traced = [&](const std::string& address, const std::string& what, int n) {
    for (const auto& e : SeedingTrace(seeder.log()))
      if (e.address == address && e.what == what && (n < 0 || e.n == n)) return true;
    return false;
  };
  const std::string log = root_ + "/player.log";
  swarm::Process player;
  ASSERT_TRUE(player.Start({DLBT_FETCH_PATH, "--peer", seeder.address() + ":" + std::to_string(seeder.port()), "--server",
                            seeder.address(), "--timeout", "150", torrent, root_ + "/player"},
                           log, {"DLBT_LOOPBACK_ONLY=127.0.0.10", "XDG_CACHE_HOME=" + root_ + "/cache"}));
  ASSERT_TRUE(WaitUntil([&] { return traced("127.0.0.10", "serve", -1); }, 60s)) << TextOf(seeder.log());

  swarm::CopyTree(content, root_ + "/holder");
  fs::remove(root_ + "/holder/Game/c.bin");
  const int held = static_cast<int>((kBigGame[0].size + kBigGame[1].size) / (kPieceKib * 1024));
  Start();
  DLBT_HANDLE holder = Create(torrent, root_ + "/holder", &seeder);
  ASSERT_NE(holder, 0u);
  ASSERT_TRUE(WaitUntil([&] { return traced("127.0.0.1", "holds", held); }, 60s)) << TextOf(seeder.log());

  const struct {
    bool fast;
    int answer;
  } cases[] = {{true, 16}, {false, 7}};
  for (const auto& c : cases) {
    std::set<int> suggested;
    EXPECT_EQ(AskForBlock(torrent, seeder.address(), seeder.port(), c.fast, 0, suggested), c.answer)
        << (c.fast ? "fast extension" : "no fast extension");
    if (c.fast) {
      EXPECT_FALSE(suggested.empty());
      for (int piece : suggested) EXPECT_GE(piece, held) << "suggested a piece the holder has";
    } else {
      EXPECT_TRUE(suggested.empty());
    }
  }

  EXPECT_EQ(player.Wait(), 0) << TextOf(log);
  ExpectSameFiles(kBigGame, root_ + "/player");
  // Whether the player asks the seeder for a held piece at all depends on
  // timing (it may take them all from the holder); if it does once the seeder
  // knows the holder, it is refused, or served only after waiting with
  // nothing else left to fetch.
  bool holderKnown = false;
  for (const auto& e : SeedingTrace(seeder.log())) {
    if (e.address == "127.0.0.1" && e.what == "holds" && e.n == held) holderKnown = true;
    if (holderKnown && e.address == "127.0.0.10" && e.what == "serve") {
      EXPECT_GE(e.n, held) << "served the player a piece the holder has:\n" << TextOf(seeder.log());
    }
  }
  // What the holder had came from it: the seeder sent the player little of it.
  EXPECT_GT(FetchFigure(TextOf(log), "peer"), 0u);
  EXPECT_LT(FetchFigure(TextOf(log), "server"), TotalSize(kBigGame) - held * kPieceKib * 1024ull + 1024 * 1024);
  engine_.DLBT_Downloader_Release(holder, 0);
}

namespace {

// One hostile peer beside an honest player (this engine) around a seeder.
struct HostileCase {
  const char* name;
  bool initialSeeding;
  swarm::Attack attack;
  int connections;
  double waits;  // seconds the defence makes the player wait by design
};

std::ostream& operator<<(std::ostream& out, const HostileCase& c) { return out << c.name; }

const HostileCase kHostileCases[] = {
    {"InvalidOffsetsInitialSeeding", true, swarm::Attack::kInvalidOffsets, 1, 0},
    {"InvalidOffsetsPlainSeeding", false, swarm::Attack::kInvalidOffsets, 1, 0},
    // The patience with claimed holders.
    {"AllButOneBitfieldInitialSeeding", true, swarm::Attack::kAllButOneBitfield, 1, 3},
    {"RedundantHavesInitialSeeding", true, swarm::Attack::kRedundantHaves, 1, 0},
    {"RedundantHavesPlainSeeding", false, swarm::Attack::kRedundantHaves, 1, 0},
    {"IdleConnectionsPlainSeeding", false, swarm::Attack::kIdleConnections, 200, 0},
    // The time idle peers keep their suggestions.
    {"IdleConnectionsInitialSeeding", true, swarm::Attack::kIdleConnections, 200, 2},
};

class HostilePeers : public EngineSwarm, public ::testing::WithParamInterface<HostileCase> {
 protected:
  // The honest player's whole download from the seeder: dlbt-fetch's seconds, or -1 when it failed.
  double Fetch(const swarm::Seeder& seeder, const std::string& torrent, const std::string& name) {
    const std::string folder = root_ + "/" + name, log = folder + ".log";
    const int status = swarm::Run(
        {"/usr/bin/env", "DLBT_LOOPBACK_ONLY=" + std::string(kHonest), "XDG_CACHE_HOME=" + root_ + "/cache-" + name,
         DLBT_FETCH_PATH, "--peer", seeder.address() + ":" + std::to_string(seeder.port()), "--server",
         seeder.address(), "--timeout", "60", torrent, folder},
        log);
    EXPECT_EQ(status, 0) << name << ": " << TextOf(log);
    if (status != 0) return -1;
    ExpectSameFiles(kBigGame, folder);
    const std::string text = TextOf(log);
    const auto at = text.find("seconds=");
    return at == std::string::npos ? -1 : std::strtod(text.c_str() + at + 8, nullptr);
  }
  static constexpr const char* kHonest = "127.0.0.10";
  static constexpr const char* kHostile = "127.0.0.3";
};

}  // namespace

// Each hostile peer beside an honest player: the player finishes with the
// game, within twice its time without the attacker (plus what the defence
// waits by design, and 5 s for a loaded machine), and the seeder did what
// stops the attack. Without the defences the player never finished (idle
// connections, all pieces claimed but one), took many times longer (invalid
// offsets), waited for every piece the attacker claimed, or shared the seeder
// with a flood for good.
TEST_P(HostilePeers, TheHonestPlayerIsServed) {
  const HostileCase& c = GetParam();
  std::string content = MakeContent(kBigGame);
  std::string torrent = MakeTorrent(content + "/Game");
  const std::vector<std::string> mode =
      c.initialSeeding ? std::vector<std::string>{"--initial-seed", "--trace"} : std::vector<std::string>{};
  double alone = 0;
  {
    fs::create_directories(root_ + "/alone");
    swarm::Seeder seeder;
    ASSERT_TRUE(seeder.Start(root_ + "/alone", torrent, content, 0, "127.0.0.2", mode));
    alone = Fetch(seeder, torrent, "alone");
    ASSERT_GE(alone, 0);
  }
  swarm::Seeder seeder;
  ASSERT_TRUE(seeder.Start(root_, torrent, content, 0, "127.0.0.2", mode));
  swarm::HostilePeer hostile(c.attack, torrent, kHostile);
  ASSERT_EQ(hostile.Start(seeder.address(), seeder.port(), c.connections), c.connections);
  const double attacked = Fetch(seeder, torrent, "attacked");
  ASSERT_GE(attacked, 0) << TextOf(seeder.log());
  std::cerr << c.name << ": " << alone << " s alone, " << attacked << " s beside the attacker\n";
  EXPECT_LT(attacked, 2 * alone + c.waits + 5) << "alone " << alone << " s";

  switch (c.attack) {
    case swarm::Attack::kInvalidOffsets: {
      // Only what was suggested to the attacker (at most 16 pieces) is kept
      // from the player, not every piece it asked for.
      std::set<int> deferred;
      for (const auto& e : SeedingTrace(seeder.log()))
        if (e.address == kHonest && e.what == "defer") deferred.insert(e.n);
      EXPECT_LE(deferred.size(), 16u) << TextOf(seeder.log());
      break;
    }
    case swarm::Attack::kIdleConnections:
      break;
    case swarm::Attack::kAllButOneBitfield: {
      // Once the seeder has served it a piece the attacker claims, it is
      // never refused one again: it waits for claimed holders once, not for
      // every piece it asks for.
      bool servedHeld = false;
      int refusedAfter = 0;
      for (const auto& e : SeedingTrace(seeder.log())) {
        if (e.address != kHonest) continue;
        if (e.what == "serve-held") servedHeld = true;
        if (servedHeld && e.what == "refuse") ++refusedAfter;
      }
      EXPECT_TRUE(servedHeld) << TextOf(seeder.log());
      EXPECT_EQ(refusedAfter, 0) << TextOf(seeder.log());
      break;
    }
    case swarm::Attack::kRedundantHaves:
      EXPECT_EQ(hostile.closedBySeeder(), 1) << "the flood went on";
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(Attacks, HostilePeers, ::testing::ValuesIn(kHostileCases),
                         [](const auto& info) { return std::string(info.param.name); });
