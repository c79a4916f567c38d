// The engine module's https sources on 127.0.0.1: a mirror and a tracker on
// one https server whose certificate comes from an authority made for the
// run. The engine takes them only when it trusts that authority the way it
// trusts the system's own (https_test_system.h) and the certificate names
// the host it reached; a refusal is logged with its reason and sends no
// request. The same source runs on Linux and, under Wine, on Windows, where
// OpenSSL is inside the module: there it is also loaded, unloaded and loaded
// again in one process.
#include "https_test_server.h"
#include "https_test_system.h"

#include "engine/dlbt_module.h"
#include "engine/engine_session_setup.h"
#include "sandbox.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr std::uint64_t kGameSize = 3 * 1024 * 1024 + 123;

bool WaitUntil(const std::function<bool()>& done, std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

std::string Contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

fs::path MadeFolder(const fs::path& folder) {
  fs::create_directories(folder);
  return folder;
}

// The game on an https server with `certificate`, its torrent announcing to
// that server's tracker.
class HttpsGame {
 public:
  HttpsGame(kvdl::testing::Sandbox& sandbox, const https_test::Certificate& certificate)
      : content_(MadeFolder(sandbox / "served")), server_(sandbox.Files(), certificate, content_) {
    https_test::WriteContent(content_ / "game.bin", kGameSize, 7);
    torrent_ = https_test::MakeTorrent(content_ / "game.bin", server_.Url("/announce"), infoHash_);
  }
  const https_test::Server& server() const { return server_; }
  const std::vector<unsigned char>& torrent() const { return torrent_; }
  const std::string& infoHash() const { return infoHash_; }
  fs::path original() const { return content_ / "game.bin"; }
  std::string mirror() const { return server_.Url("/game.bin"); }

 private:
  fs::path content_;
  https_test::Server server_;
  std::vector<unsigned char> torrent_;
  std::string infoHash_;
};

// The engine module as the program runs it: loaded, started, one task from
// the torrent with the https mirror, shut down and unloaded at the end.
class EngineRun {
 public:
  EngineRun(const fs::path& module, const HttpsGame& game, const fs::path& folder)
      : game_(game), folder_(folder), announcedBefore_(game.server().Announced().size()) {
    std::string error;
    if (!engine_.Load(module.string(), error)) {
      ADD_FAILURE() << error;
      return;
    }
    kvdl::EngineSessionSettings session;
    session.userAgent = L"kvdl-test";
    session.maxConnections = 200;
    session.maxHalfOpenConnections = 128;
    if (!kvdl::StartEngineSession(engine_, session).started) {
      ADD_FAILURE() << "the engine did not start";
      return;
    }
    kvdl::EngineTaskSettings task;
    task.torrent = game.torrent().data();
    task.torrentSize = static_cast<std::uint32_t>(game.torrent().size());
    task.saveFolder = folder.wstring();
    task_ = kvdl::CreateEngineTask(engine_, task);
    if (task_ == 0) {
      ADD_FAILURE() << "no task";
      return;
    }
    engine_.DLBT_Downloader_AddHttpDownload(task_, game.mirror().c_str());
  }
  ~EngineRun() {
    if (!engine_.IsLoaded()) return;
    if (task_) engine_.DLBT_Downloader_Release(task_, 0);
    engine_.DLBT_PreShutdown();
    engine_.DLBT_Shutdown();
    engine_.Unload();
  }
  EngineRun(const EngineRun&) = delete;
  EngineRun& operator=(const EngineRun&) = delete;

  bool Finished() {
    const int state = engine_.DLBT_Downloader_GetState(task_);
    return state == DLBT_STATE_FINISHED || state == DLBT_STATE_SEEDING;
  }
  std::uint64_t Downloaded() { return engine_.DLBT_Downloader_GetDownloadedBytes(task_); }

  // The whole game from the mirror, byte for byte, and an announce of it
  // from this run.
  void ExpectAccepted() {
    ASSERT_NE(task_, 0u);
    EXPECT_TRUE(WaitUntil([&] { return Finished(); }, 60s)) << "state " << engine_.DLBT_Downloader_GetState(task_);
    EXPECT_TRUE(Contents(folder_ / "game.bin") == Contents(game_.original())) << "not the served bytes";
    EXPECT_TRUE(WaitUntil([&] { return game_.server().Announced().size() > announcedBefore_; }, 30s));
    for (const auto& hash : game_.server().Announced()) EXPECT_EQ(hash, game_.infoHash());
  }

 private:
  kvdl::DlbtModule engine_;
  const HttpsGame& game_;
  fs::path folder_;
  std::size_t announcedBefore_;
  DLBT_HANDLE task_ = 0;
};

struct HttpsCase {
  const char* name;
  bool authorityTrusted;
  const char* certifiedHost;  // the name in the server's certificate
  bool accepted;
};

const HttpsCase kCases[] = {
    {"TrustedAuthority", true, "127.0.0.1", true},
    {"AuthorityAbsent", false, "127.0.0.1", false},
    {"CertificateForAnotherName", true, "other.example", false},
};

void PrintTo(const HttpsCase& c, std::ostream* out) { *out << c.name; }

class HttpsSources : public ::testing::TestWithParam<HttpsCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sandbox_.Ready());
    sandbox_.SetEnv("DLBT_LOOPBACK_ONLY", "1");
  }
  kvdl::testing::Sandbox sandbox_;
  https_test::Authority authority_;
};

// Accepted: the whole game and an announce. Refused: for the mirror and for
// the tracker a logged line that names it and the certificate's failure; not
// one request reached the server, not one byte the task.
TEST_P(HttpsSources, TakenOnlyWithATrustedCertificateForTheHost) {
  const HttpsCase& c = GetParam();
  std::vector<const https_test::Certificate*> trusted;
  if (c.authorityTrusted) trusted.push_back(&authority_.certificate());
  https_test::Trust trust(sandbox_, trusted);
  ASSERT_TRUE(trust.Ready());
  HttpsGame game(sandbox_, authority_.Certify(c.certifiedHost));
  ASSERT_TRUE(game.server().Started());
  https_test::StandardErrorToFile log(sandbox_ / "engine.log");

  EngineRun run(DLBT_MODULE_PATH, game, sandbox_ / "download");
  if (c.accepted) {
    run.ExpectAccepted();
    EXPECT_EQ(log.Text().find(" failed: "), std::string::npos) << log.Text();
    return;
  }
  const std::string mirrorRefused = "mirror " + game.mirror() + " failed: certificate verify failed";
  const std::string trackerRefused = "tracker " + game.server().Url("/announce") + " failed: certificate verify failed";
  EXPECT_TRUE(WaitUntil(
      [&] {
        const std::string text = log.Text();
        return text.find(mirrorRefused) != std::string::npos && text.find(trackerRefused) != std::string::npos;
      },
      30s))
      << log.Text();
  EXPECT_TRUE(game.server().Requests().empty());
  EXPECT_EQ(run.Downloaded(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, HttpsSources, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The program unloads the module and may load it again (a newer one in its
// place) in the same process: each load downloads over https, and after
// each unload the module has let go of its file, which can then be removed.
TEST(HttpsModule, LoadedUnloadedAndLoadedAgainInOneProcess) {
  kvdl::testing::Sandbox sandbox;
  ASSERT_TRUE(sandbox.Ready());
  sandbox.SetEnv("DLBT_LOOPBACK_ONLY", "1");
  https_test::Authority authority;
  https_test::Trust trust(sandbox, {&authority.certificate()});
  ASSERT_TRUE(trust.Ready());
  HttpsGame game(sandbox, authority.Certify("127.0.0.1"));
  ASSERT_TRUE(game.server().Started());

  const fs::path module = sandbox.Files() / fs::path(DLBT_MODULE_PATH).filename();
  for (int load = 1; load <= 2; ++load) {
    SCOPED_TRACE("load " + std::to_string(load));
    fs::copy_file(DLBT_MODULE_PATH, module);
    {
      EngineRun run(module, game, sandbox / ("download-" + std::to_string(load)));
      run.ExpectAccepted();
    }
    EXPECT_TRUE(https_test::ReleasedAndRemoved(module));
  }
}

}  // namespace
