// The scripted fake engine module follows its script and logs its calls.
#include "engine/dlbt_module.h"
#include "platform/module.h"
#include "platform/read_only_file.h"
#include "sandbox.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {


// Plays scripts through the fake engine module and checks what its entry points answer and log,
// then tests the loader under it. The fixture points the module at a script and a log in a sandbox
// folder through two environment variables and binds its entry points. A test writes the script
// before DLBT_Startup, which reads it, then steps through it by polling the state. The loader
// tests use no fixture and cover failed loads, moved modules and loading from an already open
// file.
class FakeEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sandbox_.Ready());
    sandbox_.SetEnv("DLBT_FAKE_SCRIPT", dir_ + "/script");
    sandbox_.SetEnv("DLBT_FAKE_LOG", dir_ + "/log");
    std::string error;
    ASSERT_TRUE(f_.Load(DLBT_FAKE_MODULE, error)) << error;
  }
  void TearDown() override {
    // TearDown runs even when an assertion in SetUp failed, and the pointer is null if the module
    // was never bound.
    if (f_.DLBT_Shutdown) f_.DLBT_Shutdown();
  }
  // Replaces the whole script. The temporary stream closes at the end of the statement, so the
  // text is on disk before the next engine call.
  void Script(const std::string& text) { std::ofstream(dir_ + "/script") << text; }
  std::string LogText() {
    std::ifstream in(dir_ + "/log");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  DLBT_HANDLE Create() {
    // The literal has 8 characters and the array 9 bytes; passing 8 leaves out the terminator.
    const unsigned char bytes[] = "d4:infoe";
    return f_.DLBT_Downloader_Initialize_FromBuffer(bytes, 8, L"/home/u/Games", "", 1, 0, 0, 0, 0, 1, 0);
  }

  kvdl::testing::Sandbox sandbox_;
  // Initialised from sandbox_, so it must stay declared after it.
  const std::string dir_ = sandbox_.Files().string();
  kvdl::DlbtModule f_;
};

TEST_F(FakeEngine, FollowsTheStepsAndRepeatsTheLast) {
  Script(
      "# a download\n"
      "name GameClient\n"
      "step 1 42.37 1610612736 - 0\n"
      "step 3 26.14 1610612736 4294967296 524288 http=1000 server=2000 peer=3000 conn=5 upspeed=7 uploaded=9\n"
      "step 4 30 1610612736 4294967296 0 error=1\n"
      "step 5 100 4294967296 4294967296 0\n");
  ASSERT_EQ(f_.DLBT_Startup(0, "p", nullptr, "{g}"), 1);
  DLBT_HANDLE t = Create();
  ASSERT_EQ(t, 1u);
  // GetState moves on to the next step; the other getters answer from the step it reached. The
  // order of the calls below is therefore part of the test.
  EXPECT_EQ(f_.DLBT_Downloader_GetState(t), 1);
  EXPECT_EQ(f_.DLBT_Downloader_GetError(t), DLBT_ERROR_NONE);
  EXPECT_FLOAT_EQ(f_.DLBT_Downloader_GetProgress(t), 42.37f);
  // The "-" in the step's fourth field comes back as DLBT_NO_VALUE.
  EXPECT_EQ(f_.DLBT_Downloader_GetTotalFileSize(t), DLBT_NO_VALUE);
  EXPECT_EQ(f_.DLBT_Downloader_GetState(t), 3);
  EXPECT_EQ(f_.DLBT_Downloader_GetDownloadSpeed(t), 524288u);
  DLBT_KERNEL_INFO k;
  f_.DLBT_GetKernelInfo(&k);
  EXPECT_EQ(k.httpDownloaded, 1000u);
  EXPECT_EQ(k.serverPeerDownloaded, 2000u);
  EXPECT_EQ(k.peerDownloaded, 3000u);
  // The script gives no total: it is the sum of the three sources, 1000 + 2000 + 3000.
  EXPECT_EQ(k.totalDownloaded, 6000u);
  EXPECT_EQ(k.connectionSeconds, 5u);
  DLBT_DOWNLOADER_INFO d;
  ASSERT_EQ(f_.DLBT_GetDownloaderInfo(t, &d), 0);
  EXPECT_FLOAT_EQ(d.finished, 26.14f);
  EXPECT_EQ(d.connections, 5);
  EXPECT_EQ(d.uploaded, 9u);

  // While paused, GetState answers 4 without using up a step. The 4 after Resume is the scripted
  // third step, with its error=1; had the pause consumed it, that call would answer 5.
  f_.DLBT_Downloader_Pause(t);
  EXPECT_EQ(f_.DLBT_Downloader_GetState(t), 4);
  EXPECT_EQ(f_.DLBT_Downloader_IsPaused(t), 1);
  f_.DLBT_Downloader_Resume(t);
  EXPECT_EQ(f_.DLBT_Downloader_GetState(t), 4);
  EXPECT_EQ(f_.DLBT_Downloader_GetError(t), DLBT_ERROR_DISK_FULL);
  EXPECT_EQ(f_.DLBT_Downloader_GetError(t + 1), DLBT_ERROR_NONE);
  EXPECT_EQ(f_.DLBT_Downloader_GetState(t), 5);
  EXPECT_EQ(f_.DLBT_Downloader_GetError(t), DLBT_ERROR_NONE);
  EXPECT_EQ(f_.DLBT_Downloader_GetState(t), 5);

  int n = 0;
  ASSERT_EQ(f_.DLBT_Downloader_GetTorrentName(t, nullptr, &n), 0);
  // Ten characters and the terminator.
  EXPECT_EQ(n, 11);
  // Filled with x so that a terminator the call failed to write would show up as an extra
  // character.
  std::wstring name(static_cast<size_t>(n), L'x');
  ASSERT_EQ(f_.DLBT_Downloader_GetTorrentName(t, name.data(), &n), 0);
  EXPECT_EQ(std::wstring(name.c_str()), L"GameClient");
  f_.DLBT_Downloader_Release(t, 0);
  EXPECT_EQ(f_.DLBT_Downloader_GetState(t), 0);
}

TEST_F(FakeEngine, ScriptedFailuresAndCallLog) {
  Script("startup 0\nxplimit 100\nxpchange 1\n");
  EXPECT_EQ(f_.DLBT_GetCurrentXPLimit(), 0u);  // script read at start-up
  EXPECT_EQ(f_.DLBT_Startup(6881, "p", nullptr, "{g}"), 0);
  // The script's limit applies although this start-up was scripted to fail.
  EXPECT_EQ(f_.DLBT_GetCurrentXPLimit(), 100u);
  EXPECT_EQ(f_.DLBT_ChangeXPConnectionLimit(512), 1);
  // With the "startup 0" line gone, the next start-up succeeds and only creating a task fails.
  Script("init 0\n");
  ASSERT_EQ(f_.DLBT_Startup(0, "p", nullptr, "{g}"), 1);
  EXPECT_EQ(Create(), 0u);
  f_.DLBT_AddServerIP("10.0.0.1");
  // Calls that fail are logged too. The two spaces after the folder enclose the empty string
  // argument.
  EXPECT_EQ(LogText(),
            "DLBT_GetCurrentXPLimit\n"
            "DLBT_Startup 6881 p (null) {g}\n"
            "DLBT_GetCurrentXPLimit\n"
            "DLBT_ChangeXPConnectionLimit 512\n"
            "DLBT_Startup 0 p (null) {g}\n"
            "DLBT_Downloader_Initialize_FromBuffer (bytes) 8 /home/u/Games  1 0 0 0 0 1 0\n"
            "DLBT_AddServerIP 10.0.0.1\n");
}

// The loader the program, the tools and these tests share.
TEST(ModuleLoader, SaysWhyAModuleOrASymbolIsMissing) {
  kvdl::platform::Module module;
  EXPECT_FALSE(module.Load("/nonexistent/DLBT.so"));
  EXPECT_NE(module.ErrorText().find("/nonexistent/DLBT.so"), std::string::npos) << module.ErrorText();
  EXPECT_EQ(module.Symbol("DLBT_Startup"), nullptr);

  // The same object loads after a failed attempt, and success clears the old error text.
  ASSERT_TRUE(module.Load(DLBT_FAKE_MODULE)) << module.ErrorText();
  EXPECT_TRUE(module.ErrorText().empty());
  EXPECT_NE(module.Function<PFN_DLBT_Startup>("DLBT_Startup"), nullptr);
  EXPECT_EQ(module.Symbol("DLBT_NoSuchEntry"), nullptr);
  EXPECT_NE(module.ErrorText().find("DLBT_NoSuchEntry"), std::string::npos) << module.ErrorText();

  kvdl::platform::Module moved = std::move(module);
  EXPECT_FALSE(module.IsLoaded());
  EXPECT_TRUE(moved.IsLoaded());
  moved.Unload();
  EXPECT_FALSE(moved.IsLoaded());
}

TEST(ModuleLoader, AModuleWithoutTheEntryPointsStaysUnbound) {
  kvdl::DlbtModule engine;
  std::string error;
  // Any loadable library that is not an engine module.
  EXPECT_FALSE(engine.Load("libm.so.6", error));
  // The text names one particular entry point, so changing which missing name gets reported breaks
  // this check.
  EXPECT_EQ(error, "DLBT_AddAppToWindowsXPFirewall missing");
  EXPECT_FALSE(engine.IsLoaded());
  // A failed bind leaves no pointer behind that a caller could mistake for a usable engine.
  EXPECT_EQ(engine.DLBT_Startup, nullptr);

  ASSERT_TRUE(engine.Load(DLBT_FAKE_MODULE, error)) << error;
  EXPECT_NE(engine.DLBT_Shutdown, nullptr);
  engine.Unload();
  EXPECT_EQ(engine.DLBT_Shutdown, nullptr);
}

// The program checks the module's digest on an open file and loads that
// same file, so a name replaced between the check and the load changes nothing.
TEST(ModuleLoader, AnOpenFileLoadsWhatWasOpenedWhateverItsNameHoldsLater) {
  kvdl::testing::Sandbox sandbox;
  const std::filesystem::path place = sandbox / "DLBT.so";
  const std::filesystem::path other = sandbox / "other";
  std::filesystem::copy_file(DLBT_FAKE_MODULE, place);
  std::ofstream(other) << "not a module";

  auto checked = kvdl::platform::ReadOnlyFile::Open(place.string());
  ASSERT_TRUE(checked.IsOpen()) << checked.ErrorText();
  // The name now leads to the text file, while the open descriptor still refers to the module
  // copied earlier. Loading by path would fail here.
  std::filesystem::rename(other, place);
  kvdl::DlbtModule first;
  std::string error;
  ASSERT_TRUE(first.Load(checked, error)) << error;
  EXPECT_NE(first.DLBT_Startup, nullptr);

  // The first module stays loaded while its descriptor is closed; a new file
  // that gets the same descriptor number must be loaded as itself, not be
  // mistaken for the module loaded under that number's name.
  const int number = checked.Descriptor();
  checked = {};
  auto replaced = kvdl::platform::ReadOnlyFile::Open(place.string());
  ASSERT_TRUE(replaced.IsOpen());
  // The system hands out the lowest free descriptor, which need not be the one just closed, so the
  // number is forced when it differs.
  if (replaced.Descriptor() != number) {
    ASSERT_TRUE(replaced.Renumber(number));
  }
  ASSERT_EQ(replaced.Descriptor(), number);
  kvdl::DlbtModule second;
  EXPECT_FALSE(second.Load(replaced, error));
  EXPECT_FALSE(second.IsLoaded());
  EXPECT_FALSE(error.empty());
}

TEST(ModuleLoader, OnlyRegularFilesOpenForChecking) {
  kvdl::testing::Sandbox sandbox;
  const std::filesystem::path fifo = sandbox / "fifo";
  // Nothing opens this FIFO for writing, so an ordinary blocking open for reading would hang the
  // test.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::filesystem::path& path : {fifo, sandbox.Files(), sandbox / "missing"}) {
    SCOPED_TRACE(path.string());
    const auto file = kvdl::platform::ReadOnlyFile::Open(path.string());  // must not block on the FIFO
    EXPECT_FALSE(file.IsOpen());
    EXPECT_FALSE(file.ErrorText().empty());
  }
}

}  // namespace
