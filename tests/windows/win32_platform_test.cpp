// The Win32 platform layer against the system itself: paths, shell links,
// starting programs through the shell, the notification-area icon's window.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "launcher_cases.h"
#include "platform/desktop_entry.h"
#include "platform/files.h"
#include "platform/launcher.h"
#include "platform/message_queue.h"
#include "platform/termination_signals.h"
#include "platform/tray_icon.h"
#include "sandbox.h"
#include "util/text.h"

// After the platform's headers: its message names are macros here.
#include <windows.h>
#include <shellapi.h>

namespace {

namespace fs = std::filesystem;

TEST(Win32Paths, AbsoluteForms) {
  for (const wchar_t* absolute : {L"C:\\Games", L"c:/games", L"\\\\server\\share\\x", L"//server/share"})
    EXPECT_TRUE(kvdl::platform::IsAbsolutePath(absolute)) << absolute;
  // "C:Games" depends on the current folder of drive C and "\Games" on the current drive, so
  // neither names a fixed place although both look rooted.
  for (const wchar_t* relative : {L"Games", L"C:Games", L"\\Games", L"", L"./x"})
    EXPECT_FALSE(kvdl::platform::IsAbsolutePath(relative)) << relative;
}

// The command line the link runs gives the program its arguments back
// exactly, as the system splits them.
TEST(Win32ShellLink, ArgumentsSurviveTheCommandLine) {
  // Each entry strains a rule of the Windows splitter. Backslashes are literal unless a quote
  // follows, so one at the end of a quoted argument has to be doubled, or it would swallow the
  // closing quote. The empty argument survives only as a pair of quotes.
  const std::vector<std::string> arguments = {
      "C:\\Games\\My Game", "C:\\Games\\ends in a backslash\\", "two  blanks", "quote \" inside",
      "\\\\server\\share\\", "", "Größe 游戏", "back\\\\\"slashes"};
  kvdl::platform::DesktopEntry entry;
  entry.exec = {"C:\\Program Files\\kvdl\\kvdl.exe"};
  entry.exec.insert(entry.exec.end(), arguments.begin(), arguments.end());
  int count = 0;
  // On Windows the entry's text is the command line itself, so it can go straight to the system's
  // splitter. The program path comes first and holds blanks, so it must be quoted as well.
  wchar_t** split = CommandLineToArgvW(kvdl::FromUtf8(kvdl::platform::DesktopEntryText(entry)).c_str(), &count);
  ASSERT_NE(split, nullptr);
  std::vector<std::string> got;
  for (int i = 0; i < count; ++i) got.push_back(kvdl::ToUtf8(split[i]));
  // The array and its strings are one block, freed by this single call; the strings were copied
  // into `got` before.
  LocalFree(split);
  std::vector<std::string> expected = entry.exec;
  EXPECT_EQ(got, expected);
}

TEST(Win32ShellLink, OwnLinksAreRecognisedOthersAreNot) {
  kvdl::testing::Sandbox sandbox;
  ASSERT_TRUE(sandbox.Ready());
  const std::string program = kvdl::ToUtf8(kvdl::FromUtf8(KVDL_TEST_RECORDER));
  // Umlauts, quotes and a final backslash in one value: the owner folder has to come back from the
  // link unchanged, whatever quoting the arguments needed.
  const std::string saveFolder = "C:\\Spiele\\Größe \"1\"\\";
  kvdl::platform::DesktopEntry entry;
  entry.exec = {program, saveFolder};
  entry.workingFolder = fs::path(program).parent_path().string();
  entry.ownerFolder = saveFolder;
  const std::string ours = (sandbox / ("Game" + kvdl::ToUtf8(kvdl::platform::LauncherExtension()))).string();
  ASSERT_TRUE(kvdl::platform::WriteDesktopEntry(ours, entry));
  EXPECT_EQ(kvdl::platform::DesktopEntryOwnerFolder(ours), saveFolder);
  EXPECT_EQ(sandbox.Names(), std::vector<std::string>{"Game.lnk"}) << "no temporary file left";

  // Rewriting replaces it in place.
  entry.exec[1] = entry.ownerFolder = "D:\\other";
  ASSERT_TRUE(kvdl::platform::WriteDesktopEntry(ours, entry));
  EXPECT_EQ(kvdl::platform::DesktopEntryOwnerFolder(ours), "D:\\other");

  // The folder stays in the arguments and only the owner is cleared, so this shows that a link
  // counts as ours by its recorded owner and not by what it passes to the program.
  entry.ownerFolder.clear();
  const std::string foreign = (sandbox / "Foreign.lnk").string();
  ASSERT_TRUE(kvdl::platform::WriteDesktopEntry(foreign, entry));
  // Plain text under a link's name, and next to it a folder with such a name: both must read as
  // having no owner, as must a path where nothing exists.
  std::ofstream((sandbox / "notes.lnk").string()) << "Resumes the download into: C:\\x";
  fs::create_directory(sandbox / "folder.lnk");
  for (const std::string& other : {foreign, (sandbox / "notes.lnk").string(), (sandbox / "folder.lnk").string(),
                                   (sandbox / "missing.lnk").string()}) {
    EXPECT_EQ(kvdl::platform::DesktopEntryOwnerFolder(other), std::nullopt) << other;
  }
}

// The recorder (tests/windows/recorder.cpp) copied under `name` into `folder`.
fs::path Recorder(const fs::path& folder, const std::string& name) {
  fs::create_directories(folder);
  const fs::path copy = folder / kvdl::FromUtf8(name);
  fs::copy_file(kvdl::FromUtf8(KVDL_TEST_RECORDER), copy, fs::copy_options::overwrite_existing);
  return copy;
}

// The record of a started recorder: its working folder, then its arguments.
std::vector<std::string> WaitForRecord(const fs::path& records, const std::string& name) {
  const fs::path file = records / kvdl::FromUtf8(name);
  // Waits up to 400 times 50 ms, about 20 seconds. The recorder writes under a ".part" name and
  // renames at the end, so a file that exists is complete. If none comes, the result is empty and
  // the caller's comparison fails.
  for (int i = 0; i < 400 && !fs::exists(file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class Win32Launcher : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sandbox_.Ready());
    fs::create_directory(records_);
    // Set before anything is started, because the recorder inherits its environment from this
    // process and exits without a record if the variable is missing.
    sandbox_.SetEnv("KVDL_RECORDS", records_.string());
  }
  kvdl::testing::Sandbox sandbox_;
  // Must stay declared after sandbox_, since members are initialised in declaration order and this
  // path is built from it.
  const fs::path records_ = sandbox_ / "records";
};

TEST_F(Win32Launcher, StartsAProgramInItsFolder) {
  // The quote, semicolon, "$(...)" and blanks are all legal in a Windows folder name, but a
  // command shell on the way could split or run parts of them.
  const fs::path folder = sandbox_ / "game's setup;$(touch TOUCHED) Größe";
  const fs::path installer = Recorder(folder, "setup;run.exe");
  ASSERT_TRUE(kvdl::platform::StartExecutable(kvdl::ToUtf8(installer.wstring())));
  // One line is expected: the working folder is the program's own, and no arguments follow, so the
  // path was not broken at a blank.
  EXPECT_EQ(WaitForRecord(records_, "setup;run.exe"), std::vector<std::string>{kvdl::ToUtf8(folder.wstring())});
}

TEST_F(Win32Launcher, RefusesWhatIsNotAProgramAndSaysWhy) {
  const fs::path plain = sandbox_ / "readme.txt";
  std::ofstream(plain) << "text";
  const struct {
    std::string path;
    std::string reason;
  } cases[] = {
      {plain.string(), "not executable"},
      {sandbox_.Files().string(), "not a regular file"},
      {"", "no path"},
  };
  for (const auto& c : cases) {
    const kvdl::platform::LaunchResult result = kvdl::platform::StartExecutable(c.path);
    EXPECT_FALSE(result) << c.path;
    EXPECT_EQ(result.reason, c.reason) << c.path;
  }
  // The system's own text for a missing file.
  const kvdl::platform::LaunchResult missing = kvdl::platform::StartExecutable((sandbox_ / "missing.exe").string());
  EXPECT_FALSE(missing);
  // The wording belongs to the system and may differ by language, so only its presence is checked.
  EXPECT_FALSE(missing.reason.empty());
}

TEST_F(Win32Launcher, BrowserGetsNothingButWebAddresses) {
  for (const char* refused : kvdl::testing::kRefusedBrowserAddresses) {
    const kvdl::platform::LaunchResult result = kvdl::platform::OpenInBrowser(refused);
    EXPECT_FALSE(result) << refused;
    EXPECT_EQ(result.reason, "not an http or https address") << refused;
  }
}

// The tests below need top-level windows, and so a display
// (win32_top_level_windows runs them with one).
class Win32TopLevel : public testing::Test {
 protected:
  void SetUp() override {
    // A popup of no size that is never shown; creating it is enough to learn whether top-level
    // windows work here. Without a display the tests are skipped, not failed.
    const HWND probe = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    if (probe == nullptr) GTEST_SKIP() << "no display";
    DestroyWindow(probe);
  }
};

// The session's end runs the handler before the answer to it returns (the
// process is ended right after).
TEST_F(Win32TopLevel, SessionEndRunsTheClosePath) {
  int closes = 0;
  kvdl::platform::OnTerminationSignals([&] { ++closes; });
  // Found by its title, so the string has to match the one the platform layer gives its window.
  const HWND window = FindWindowW(L"kvdl session end", nullptr);
  ASSERT_NE(window, nullptr);
  // The question is only answered with yes. The handler must not run yet, as another program may
  // still refuse, which the next message plays through.
  EXPECT_EQ(SendMessageW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
  SendMessageW(window, WM_ENDSESSION, FALSE, 0);  // another program refused: nothing ends
  EXPECT_EQ(closes, 0);
  // SendMessage returns only after the window has handled the message, so the count can be checked
  // right away without pumping.
  SendMessageW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
  EXPECT_EQ(closes, 1);
}

// Where no notification area runs, the icon is still added (and says it is
// not shown); its window passes the icon's clicks on.
TEST_F(Win32TopLevel, TrayIconAddsOnceAndPassesClicksOn) {
  auto icon = kvdl::platform::MakeDesktopTrayIcon();
  int doubleClicks = 0;
  kvdl::platform::TrayIcon::Callbacks callbacks;
  callbacks.onDoubleClick = [&] { ++doubleClicks; };
  ASSERT_TRUE(icon->Add(kvdl::platform::Image(16, 16, 0x336699), L"Game", callbacks));
  EXPECT_TRUE(icon->Added());
  // A second Add is turned down while the first icon is still there; Remove makes it possible
  // again, as the end of the test shows.
  EXPECT_FALSE(icon->Add(kvdl::platform::Image(16, 16), L"Game", {}));

  const HWND window = FindWindowW(L"kvdl notification area", nullptr);
  ASSERT_NE(window, nullptr);
  // Plays the notification area's part: wParam carries the icon's id, here 1, and lParam the mouse
  // message.
  SendMessageW(window, WM_APP + 1, 1, WM_LBUTTONDBLCLK);
  SendMessageW(window, WM_APP + 1, 2, WM_LBUTTONDBLCLK);  // not our icon
  EXPECT_EQ(doubleClicks, 1);
  // Explorer restarted: the icon is put back as it was.
  const bool shown = icon->Embedded();
  // Registering the same string gives every program the same message number, which is how the
  // taskbar's announcement reaches the icon's window.
  SendMessageW(window, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  EXPECT_TRUE(icon->Added());
  EXPECT_EQ(icon->Embedded(), shown);

  icon->Remove();
  EXPECT_FALSE(icon->Added());
  EXPECT_FALSE(icon->Embedded());
  EXPECT_FALSE(kvdl::platform::ShowDesktopNotification("kvdl", {L"title", L"body", 5000, {}})) << "no icon to show it";
  EXPECT_TRUE(icon->Add(kvdl::platform::Image(16, 16), L"Game", {}));
  // With the icon added, a notification counts as shown only if the icon really sits in a
  // notification area.
  EXPECT_EQ(kvdl::platform::ShowDesktopNotification("kvdl", {L"title", L"body", 5000, {}}), icon->Embedded());
}

}  // namespace
