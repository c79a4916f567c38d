// The end of a real download: the main window on the engine module, fed by
// the seeder tool on loopback, finishes the task and starts (or hands on, or
// names) the installer it downloaded.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <thread>

#include "app/main_dlg.h"
#include "config/name_hash.h"
#include "main_window_fixture.h"
#include "page_server.h"
#include "platform/message_queue.h"
#include "platform/recording_window_backend.h"
#include "sandbox.h"
#include "swarm_harness.h"
#include "util/text.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The temporary stream closes at the end of its own statement, so the text is on file before the
// mode changes and before a script is run; Linux refuses to execute a file still open for writing.
void WriteFile(const fs::path& file, const std::string& text, fs::perms mode) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
  fs::permissions(file, mode);
}

// One home for the whole process, set up before GIO first looks: the
// desktop's default handler for text files is a script that records what
// it was asked to open; no other application is known.
class DesktopHome : public ::testing::Environment {
 public:
  // Set in SetUp, so it is null until gtest starts the environments; the fixture reaches the
  // shared sandbox through it.
  static DesktopHome* instance;
  kvdl::testing::Sandbox box;
  // Initialised from `box`, so it has to stay declared after it.
  fs::path openerRecord = box.Files() / "opener-record";

  void SetUp() override {
    instance = this;
    const fs::path home = box.Home();
    const fs::path opener = box.Files() / "bin" / "opener";
    // The script writes to a ".part" file and renames it at the end. A test that polls for the
    // record therefore finds it complete as soon as it exists.
    WriteFile(opener, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + openerRecord.string() + ".part'\nmv '" +
                          openerRecord.string() + ".part' '" + openerRecord.string() + "'\n",
              fs::perms::owner_all);
    WriteFile(home / ".local/share/applications/kvdl-opener.desktop",
              "[Desktop Entry]\nType=Application\nName=Opener\nNoDisplay=true\nExec=" + opener.string() +
                  " %f\nMimeType=text/plain;\n",
              fs::perms::owner_read | fs::perms::owner_write);
    WriteFile(home / ".config/mimeapps.list", "[Default Applications]\ntext/plain=kvdl-opener.desktop\n",
              fs::perms::owner_read | fs::perms::owner_write);
    // The system's MIME database, none of its applications.
    const fs::path systemData = box.Files() / "system-data";
    fs::create_directories(systemData);
    // GIO looks up a file's type in this database, found through XDG_DATA_DIRS below. Without the
    // link, setup.txt might not be matched to text/plain and its handler.
    fs::create_directory_symlink("/usr/share/mime", systemData / "mime");
    box.SetEnv("XDG_DATA_DIRS", systemData.string());
    box.SetEnv("XDG_CONFIG_DIRS", (box.Files() / "no-system-config").string());
    box.SetEnv("XDG_CURRENT_DESKTOP", "");
    // No socket is created at this path, so GIO calls cannot reach the session bus of the machine
    // running the tests.
    box.SetEnv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (box.Files() / "no-bus").string());
    box.SetEnv("DISPLAY", std::nullopt);
    box.SetEnv("DLBT_LOOPBACK_ONLY", "1");
  }
};
DesktopHome* DesktopHome::instance = nullptr;
// The initialiser registers the environment before main runs; gtest takes ownership of the object
// and calls its SetUp ahead of the first test.
const auto* const kDesktop = ::testing::AddGlobalTestEnvironment(new DesktopHome);

// What the test expects after the download: the script's marker, the opener's record, a message
// with the installer's path, or a message with the game's folder and no trace of a start.
enum class Outcome { kRuns, kOpened, kNamedInMessage, kOutsideRefused };

struct InstallerCase {
  const char* name;
  const char* installer;  // clientname.clientname
  bool inTorrent;         // false: the torrent lacks it
  // A view with its own length, because the content may hold a zero byte: the setup.kvdlpack case
  // passes 6 bytes explicitly, where a plain literal would end at the third.
  std::string_view content;
  fs::perms mode;
  Outcome outcome;
  bool linkOut;  // the game folder holds "link", a symbolic link to the folder outside
};

// gtest names a case by its name, not its bytes.
void PrintTo(const InstallerCase& c, std::ostream* out) { *out << c.name; }

const fs::perms kExecutable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec;
const fs::perms kReadable = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;

// The marker's existence shows that the script ran, and its text shows in which folder. The
// variable is expanded when the script runs, from the environment it inherits.
constexpr std::string_view kMarkingScript = "#!/bin/sh\npwd > \"$KVDL_TEST_MARKER\"\n";

// Every case also finds an executable at <case>/outside/run.sh, beside the
// download folder <case>/games; "@OUTSIDE@" in a name stands for that folder.
const InstallerCase kInstallerCases[] = {
    {"ExecutableScriptRunsInItsFolder", "setup.sh", true, kMarkingScript, kExecutable, Outcome::kRuns, false},
    {"DocumentGoesToTheDesktopOpener", "setup.txt", true, "Read me to install the game.\n", kReadable,
     Outcome::kOpened, false},
    {"MissingInstallerIsNamed", "setup.run", false, "", kReadable, Outcome::kNamedInMessage, false},
    {"InstallerNoOpenerTakesIsNamed", "setup.kvdlpack", true, std::string_view("\x7f\x01\x00\x02\xff\xfe", 6),
     kReadable, Outcome::kNamedInMessage, false},
    {"ClimbingNameStartsNothing", "../../outside/run.sh", false, "", kReadable, Outcome::kOutsideRefused, false},
    {"AbsoluteNameStartsNothing", "@OUTSIDE@/run.sh", false, "", kReadable, Outcome::kOutsideRefused, false},
    {"LinkLeadingOutStartsNothing", "link/run.sh", false, "", kReadable, Outcome::kOutsideRefused, true},
};

// Gives each case a folder named after it and a page server of its own, while the home and the
// opener's record are shared by the whole process.
class MainWindowCompletion : public ::testing::TestWithParam<InstallerCase> {
 protected:
  void SetUp() override {
    root_ = DesktopHome::instance->box.Files() / GetParam().name;
    fs::remove_all(root_);
    fs::create_directories(root_);
    marker_ = root_ / "installer-ran";
    setenv("KVDL_TEST_MARKER", marker_.c_str(), 1);
    // The record's path is the same for every case. One left by an earlier case would end the
    // kOpened wait at once and fail the cases that expect none.
    fs::remove(DesktopHome::instance->openerRecord);

    setenv("KVDL_CONFIG_URL", server_.PageUrl().c_str(), 1);
  }
  void TearDown() override { unsetenv("KVDL_TEST_MARKER"); }

  void SetPageValue(const std::string& section, const std::string& key, const std::string& value) {
    ASSERT_TRUE(server_.Set(section, key, value)) << section;
  }
  std::vector<std::string> EventReports() { return server_.EventReports(); }

  fs::path root_, marker_;
  PageServer server_;
};

// Runs one case end to end: build and seed a torrent, fill the page, let the window download, then
// check what became of the installer. The order matters, since each stage uses a file, port or
// path made by the one before.
TEST_P(MainWindowCompletion, FinishesAndHandsOnTheInstaller) {
  const InstallerCase& c = GetParam();
  // The game: a folder with some data and, unless the case lacks it, the installer.
  const fs::path content = root_ / "content";
  // That is 307205 bytes, an odd size, so the data does not end on a power-of-two boundary.
  swarm::WriteContent((content / "GameClient" / "data.pak").string(), 300 * 1024 + 5, 7);
  if (c.inTorrent) WriteFile(content / "GameClient" / c.installer, std::string(c.content), c.mode);
  const std::string torrent = (root_ / "game.torrent").string();
  // The torrent is made from the GameClient folder, but the seeder below gets its parent, because
  // a torrent's paths start with the name of its own folder. Run waits for the tool to end, so the
  // file is complete before it is seeded.
  ASSERT_EQ(swarm::Run({DLBT_MAKETORRENT_PATH, "-p", "64", "-o", torrent, (content / "GameClient").string()},
                       (root_ / "maketorrent.log").string()),
            0);
  swarm::Seeder seeder;
  ASSERT_TRUE(seeder.Start(root_.string(), torrent, content.string(), 0));

  SetPageValue("httpEnalbe", "enable", "no");
  SetPageValue("peerSource", "source", "127.0.0.1");
  // The port is known once the seeder has started, and the page is filled before the window
  // exists, so the values are there whenever it reads them.
  SetPageValue("serverport", "number", std::to_string(seeder.port()));
  const fs::path outside = root_ / "outside";
  // A real, executable script, so a missing marker in the refused cases cannot be put down to a
  // missing file. From games/GameClient, "../../outside/run.sh" leads exactly here.
  WriteFile(outside / "run.sh", std::string(kMarkingScript), kExecutable);
  std::string clientName = c.installer;
  // Replaces the nine characters of "@OUTSIDE@" here because the folder depends on the case's
  // root, which the static table cannot know: "@OUTSIDE@/run.sh" becomes the path of `outside`
  // followed by "/run.sh".
  if (clientName.starts_with("@OUTSIDE@")) clientName.replace(0, 9, outside.string());
  SetPageValue("clientname", "clientname", clientName);

  const fs::path folder = root_ / "games";
  // The link is in place before the download fills the folder. "link/run.sh" then has no ".." in
  // it and still resolves to outside/run.sh.
  if (c.linkOut) {
    fs::create_directories(folder / "GameClient");
    fs::create_directory_symlink(outside, folder / "GameClient" / "link");
  }
  auto dialogs = std::make_unique<ScriptedDialogs>();
  // Ownership moves to the window below; this plain pointer is for reading the messages and must
  // not be used after dlg.reset().
  ScriptedDialogs* shown = dialogs.get();
  auto dlg = std::make_unique<kvdl::CKVReziDazudaDlg>(
      kvdl::FromUtf8(folder.string() + "/"), std::make_unique<kvdl::platform::RecordingWindowBackend>(),
      std::move(dialogs));
  ASSERT_TRUE(dlg->CreateAndInitialise());
  const fs::path sessionFile = kvdl::ToUtf8(
      kvdl::SessionFilePath(kvdl::FromUtf8((DesktopHome::instance->box.Home() / ".cache/kvdl/").string()), L"kvdemo"));
  // Planted after initialisation so that its absence later shows that completing the download
  // removed it.
  WriteFile(sessionFile, "session", kReadable);

  std::string error;
  ASSERT_TRUE(dlg->Task().Module().Load(DLBT_MODULE_PATH, error)) << error;
  const std::vector<unsigned char> bytes = swarm::ReadAll(torrent);
  // `bytes` stays in scope until the test ends, so the pointer remains valid throughout the
  // download.
  dlg->Torrent().UseTorrent(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  ASSERT_TRUE(dlg->StartEngine());
  ASSERT_TRUE(dlg->CreateTask());
  // The timer's ticks, sent by hand until the completion ends the window.
  const auto deadline = std::chrono::steady_clock::now() + 90s;
  // Completion closes the window, which ends the loop; at 100 ms a tick the deadline allows about
  // 900 ticks, and running out of them fails the assertion below.
  while (dlg->IsCreated() && std::chrono::steady_clock::now() < deadline) {
    dlg->Send(kvdl::platform::WM_TIMER, kvdl::CKVReziDazudaDlg::TIMER_PROGRESS, 0);
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_FALSE(dlg->IsCreated()) << "the download did not finish";
  EXPECT_TRUE(dlg->Completed());
  EXPECT_FALSE(fs::exists(sessionFile));

  // Built from the table's name, with "@OUTSIDE@" still unreplaced; the refused cases do not use
  // it.
  const fs::path installer = folder / "GameClient" / c.installer;
  switch (c.outcome) {
    case Outcome::kRuns:
      EXPECT_TRUE(shown->messages.empty());
      // The shell creates the marker before pwd writes to it, so the wait also asks for a size
      // above zero; existence alone could let the test read an empty file.
      ASSERT_TRUE(kvdl::platform::PumpMessagesUntil(
          [&] { return fs::exists(marker_) && fs::file_size(marker_) > 0; }, 10000));
      EXPECT_EQ(ReadFile(marker_.string()), installer.parent_path().string() + "\n");
      break;
    case Outcome::kOpened:
      EXPECT_TRUE(shown->messages.empty());
      ASSERT_TRUE(kvdl::platform::PumpMessagesUntil(
          [&] { return fs::exists(DesktopHome::instance->openerRecord); }, 10000));
      EXPECT_EQ(ReadFile(DesktopHome::instance->openerRecord.string()), installer.string() + "\n");
      EXPECT_FALSE(fs::exists(marker_));
      break;
    case Outcome::kNamedInMessage:
      ASSERT_EQ(shown->messages.size(), 1u);
      EXPECT_EQ(shown->messages[0], L"Download completed. Please start the installing the game at :" +
                                        kvdl::FromUtf8(installer.string()));
      EXPECT_FALSE(fs::exists(DesktopHome::instance->openerRecord));
      break;
    case Outcome::kOutsideRefused:
      // The player is sent to the game's folder; nothing outside it runs.
      ASSERT_EQ(shown->messages.size(), 1u);
      EXPECT_EQ(shown->messages[0], L"Download completed. Please start the installing the game at :" +
                                        kvdl::FromUtf8((folder / "GameClient").string()));
      // The condition is false throughout, so the pump runs to its limit and gives a wrongly
      // started script time to leave its marker before the checks.
      kvdl::platform::PumpMessagesUntil([] { return false; }, 1000);
      EXPECT_FALSE(fs::exists(marker_));
      EXPECT_FALSE(fs::exists(DesktopHome::instance->openerRecord));
      break;
  }
  if (c.inTorrent) {
    EXPECT_TRUE(swarm::SameBytes((content / "GameClient" / c.installer).string(), installer.string()));
  }

  dlg.reset();  // the window's end sends nothing more
  const auto reports = EventReports();
  ASSERT_FALSE(reports.empty());
  // The ampersands on both sides keep a longer value, such as status=05, from matching.
  EXPECT_NE(reports.back().find("&status=0&"), std::string::npos) << reports.back();
}

// The case's name becomes the test's suffix, so it must be unique and hold characters gtest
// accepts; SetUp uses it as a folder name too.
INSTANTIATE_TEST_SUITE_P(Installers, MainWindowCompletion, ::testing::ValuesIn(kInstallerCases),
                         [](const ::testing::TestParamInfo<InstallerCase>& i) { return std::string(i.param.name); });

}  // namespace
