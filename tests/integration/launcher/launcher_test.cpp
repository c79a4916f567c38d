// The platform's launchers against recording scripts. Each script writes
// its working folder, its session and parent ids and its arguments to a
// record file named after itself.
#include "platform/launcher.h"

#include <gio/gio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "launcher_cases.h"
#include "sandbox.h"

namespace {

namespace fs = std::filesystem;

// Quotes, ';' and a command substitution that a shell would run.
const std::string kHostileUrl = "http://127.0.0.1:1/a?b=\"c d\"&e='f';$(touch TOUCHED)`touch TOUCHED`";

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The temporary stream closes at the end of the statement, so a script is complete and no longer
// open for writing before it is started.
void WriteFile(const fs::path& file, const std::string& text) { std::ofstream(file) << text; }

// One HOME/XDG tree for the whole program, set before GIO first looks.
class LauncherHome : public ::testing::Environment {
 public:
  // Set in SetUp, before the first test runs; the fixture and WaitForRecord reach the tree through
  // it.
  static LauncherHome* instance;
  // Members are initialised in this order, and each path below builds on an earlier one, so `box`
  // and `root` must stay first.
  kvdl::testing::Sandbox box;
  fs::path root = box.Files();
  fs::path bin = root / "bin";
  fs::path records = root / "records";
  fs::path emptyBin = root / "empty-bin";
  // Taken before a test changes PATH; TearDown puts it back.
  std::string systemPath = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";

  // A script that records itself under `name` when started.
  fs::path Recorder(const fs::path& folder, const std::string& name) const {
    fs::create_directories(folder);
    const fs::path script = folder / name;
    // The record depends on the name alone, so scripts of one name in different folders share it.
    // The path stands in single quotes in the script and must not contain one itself.
    const fs::path record = records / name;
    // The script sets its own PATH because some tests leave it one without sed or cut. In
    // /proc/PID/stat the program name may hold blanks, so sed drops everything up to the last ")
    // ": "70 (my browser) S 1 70 70" becomes "S 1 70 70", where field 2 is the parent and field 4
    // the session. Writing to a .part file and renaming it makes the record appear whole, as
    // WaitForRecord reads it as soon as it exists.
    WriteFile(script,
              "#!/bin/sh\n"
              "PATH=/usr/bin:/bin\n"
              "stat=$(sed 's/.*) //' /proc/$$/stat)\n"
              "{ pwd; echo \"$$ $(echo \"$stat\" | cut -d' ' -f2) $(echo \"$stat\" | cut -d' ' -f4)\";"
              " for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" + record.string() + ".part'\n"
              "mv '" + record.string() + ".part' '" + record.string() + "'\n");
    chmod(script.c_str(), 0755);
    return script;
  }

  void SetUp() override {
    instance = this;
    fs::create_directories(records);
    fs::create_directories(emptyBin);
    const fs::path data = root / "data", config = root / "config";
    fs::create_directories(data / "applications");
    fs::create_directories(config);
    const fs::path opener = Recorder(bin, "opener");
    // The opener handles plain text and http but not https, which the failed-browser test relies
    // on.
    WriteFile(data / "applications" / "kvdl-recorder.desktop",
              "[Desktop Entry]\nType=Application\nName=Recorder\nNoDisplay=true\nExec=" + opener.string() +
                  " %u\nMimeType=text/plain;x-scheme-handler/http;\n");
    WriteFile(config / "mimeapps.list",
              "[Default Applications]\ntext/plain=kvdl-recorder.desktop\n"
              "x-scheme-handler/http=kvdl-recorder.desktop\n");
    setenv("HOME", root.c_str(), 1);
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    // The system's MIME database, none of its applications (a browser
    // installed on the machine must not take the tests' addresses).
    const fs::path systemData = root / "system-data";
    fs::create_directories(systemData);
    // GIO needs this database to recognise a .txt file as text/plain and so find the opener for
    // it.
    fs::create_directory_symlink("/usr/share/mime", systemData / "mime");
    setenv("XDG_DATA_DIRS", systemData.c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (root / "no-system-config").c_str(), 1);
    setenv("XDG_CURRENT_DESKTOP", "", 1);
    // A socket that does not exist, so nothing here reaches the session bus of whoever runs the
    // tests.
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (root / "no-bus").string()).c_str(), 1);
    unsetenv("DISPLAY");
    unsetenv("BROWSER");
  }
};
LauncherHome* LauncherHome::instance = nullptr;
// Registered during static initialisation, so the tree is set up without a main of this program's
// own. GoogleTest owns the object and deletes it.
const auto* const kSandbox = ::testing::AddGlobalTestEnvironment(new LauncherHome);

// Mirrors the script's output: the folder on the first line, the three ids on the second, then one
// argument per line. An argument with a line break would read as two.
struct Record {
  std::string folder;
  long pid = 0, parent = 0, session = 0;
  std::vector<std::string> args;
};

// Waits (bounded) for the record of a started script.
bool WaitForRecord(const std::string& name, Record& record) {
  const fs::path file = LauncherHome::instance->records / name;
  // At most 400 waits of 50 ms, 20 s in all. The launchers do not wait for the script, so its
  // record can come well after they return.
  for (int i = 0; i < 400 && !fs::exists(file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (!fs::exists(file)) return false;
  std::istringstream in(ReadFile(file));
  std::getline(in, record.folder);
  std::string ids;
  std::getline(in, ids);
  std::istringstream(ids) >> record.pid >> record.parent >> record.session;
  // Appends to what `record` already holds, so a caller that waits twice must pass a fresh one.
  for (std::string line; std::getline(in, line);) record.args.push_back(line);
  // Frees the name for the next start, and lets a later test take a record's absence as proof that
  // nothing ran.
  fs::remove(file);
  return true;
}

// PATH and BROWSER belong to the whole process, so what one test sets would steer the launches of
// the next unless undone here.
class Launcher : public ::testing::Test {
 protected:
  void TearDown() override {
    setenv("PATH", LauncherHome::instance->systemPath.c_str(), 1);
    unsetenv("BROWSER");
  }
  const LauncherHome& sandbox = *LauncherHome::instance;
};

TEST_F(Launcher, StartsAnExecutableDetachedInItsFolder) {
  // Through a shell, the quotes would break the path, the substitution would create TOUCHED, and
  // the ';' in the script's name would split the command.
  const fs::path folder = sandbox.root / "game's \"setup\" $(touch TOUCHED)";
  const fs::path installer = sandbox.Recorder(folder, "setup;run");
  ASSERT_TRUE(kvdl::platform::StartExecutable(installer.string()));
  // Nothing of the start is left as our child, not even a zombie.
  int status = 0;
  // With WNOHANG, 0 would mean a child still running and a positive value one not yet reaped. Only
  // -1 with ECHILD says that this process has no children at all.
  EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);

  Record record;
  ASSERT_TRUE(WaitForRecord("setup;run", record));
  EXPECT_EQ(record.folder, folder.string());
  EXPECT_TRUE(record.args.empty());
  // A process that leads its session has a session id equal to its own pid.
  EXPECT_EQ(record.session, record.pid) << "not in a session of its own";
  EXPECT_NE(record.parent, static_cast<long>(getpid()));
  EXPECT_FALSE(fs::exists(folder / "TOUCHED"));
}

TEST_F(Launcher, RefusesWhatIsNotARegularExecutableAndSaysWhy) {
  const fs::path plain = sandbox.root / "readme.txt";
  WriteFile(plain, "text");
  const fs::path broken = sandbox.root / "broken-setup";
  // An executable regular file passes the checks that stop the other cases, so only the start
  // itself can fail. The error is "No such file" because the interpreter is missing, not the
  // script.
  WriteFile(broken, "#!/kvdl/no/such/interpreter\n");
  chmod(broken.c_str(), 0755);
  const struct {
    std::string path;
    std::string reason;
  } cases[] = {
      {plain.string(), "not executable"},
      {sandbox.bin.string(), "not a regular file"},
      {(sandbox.root / "missing").string(), "No such file or directory"},
      {"", "no path"},
      // exec itself fails: GLib's text names the program and the cause.
      {broken.string(), "Failed to execute child process \u201c" + broken.string() + "\u201d (No such file or directory)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const kvdl::platform::LaunchResult result = kvdl::platform::StartExecutable(c.path);
    EXPECT_FALSE(result);
    EXPECT_EQ(result.reason, c.reason);
  }
}

TEST_F(Launcher, DefaultHandlerGetsAPathAsOneArgument) {
  const fs::path file = sandbox.root / "notes with blanks.txt";
  WriteFile(file, "text");
  ASSERT_TRUE(kvdl::platform::OpenWithDefaultHandler(file.string()));
  Record record;
  ASSERT_TRUE(WaitForRecord("opener", record));
  // GIO hands a local file to a %u handler as its URI or, in some versions,
  // as its path: either way one argument naming this file.
  gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
  // In the URI the blanks appear as %20, in the path as they are. The vector copies the string, so
  // `uri` can be freed before the comparison.
  const std::vector<std::string> asUri{uri}, asPath{file.string()};
  g_free(uri);
  EXPECT_TRUE(record.args == asUri || record.args == asPath) << ::testing::PrintToString(record.args);
}

TEST_F(Launcher, DefaultHandlerGetsAUriAsOneArgument) {
  ASSERT_TRUE(kvdl::platform::OpenWithDefaultHandler(kHostileUrl));
  Record record;
  ASSERT_TRUE(WaitForRecord("opener", record));
  EXPECT_EQ(record.args, std::vector<std::string>{kHostileUrl});
  // No application is registered for this scheme, so GIO has nothing to start.
  const kvdl::platform::LaunchResult unknown = kvdl::platform::OpenWithDefaultHandler("kvdl-no-such-scheme:thing");
  EXPECT_FALSE(unknown);
  // GLib's own text ("Operation not supported" today).
  EXPECT_FALSE(unknown.reason.empty());
  EXPECT_EQ(unknown.reason.find("without a reason"), std::string::npos) << unknown.reason;
  EXPECT_FALSE(fs::exists("TOUCHED"));
}

TEST_F(Launcher, AFailedBrowserStartSaysEveryAttemptsReasonOnOneLine) {
  setenv("BROWSER", "kvdl-missing-browser", 1);
  // With an empty folder as PATH, x-www-browser cannot be found even on a machine that has one.
  setenv("PATH", sandbox.emptyBin.c_str(), 1);
  // No handler takes https here: the sandbox's opener takes http only, and
  // the system's applications are out of sight.
  const kvdl::platform::LaunchResult result = kvdl::platform::OpenInBrowser("https://127.0.0.1:1/help");
  EXPECT_FALSE(result);
  const std::vector<std::string> attempts = {"kvdl-missing-browser: Failed to execute child process",
                                             "; x-www-browser: Failed to execute child process",
                                             "; default handler: "};
  size_t at = 0;
  for (const std::string& attempt : attempts) {
    SCOPED_TRACE(attempt);
    // Each search starts where the previous attempt was found, so the reasons must also come in
    // the order of the attempts: BROWSER, x-www-browser, default handler.
    at = result.reason.find(attempt, at);
    ASSERT_NE(at, std::string::npos) << result.reason;
  }
  // Refused before any attempt, so the reason is this text alone, without the name of a program.
  EXPECT_EQ(kvdl::platform::OpenInBrowser("file:///etc/passwd").reason, "not an http or https address");

  ::testing::internal::CaptureStderr();
  // The line break and the escape character must come out as visible text, so a file name can
  // neither start a second line that looks like a message nor send commands to the terminal. The
  // successful result after it must print nothing.
  kvdl::platform::SayWhyNotStarted("start /games/a\nkvdl: forged", {false, "why\x1b[2J"});
  kvdl::platform::SayWhyNotStarted("open it", {true, {}});
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(said, "kvdl: cannot start /games/a\\nkvdl: forged: why\\x1B[2J\n") << "one line, for the failure only";
}

TEST_F(Launcher, BrowserFromTheBrowserVariableFirst) {
  const fs::path browser = sandbox.Recorder(sandbox.root / "browsers", "my browser");
  // BROWSER is a colon-separated list: the missing first entry must lead on to the second, whose
  // blank must not split it into program and argument.
  setenv("BROWSER", ("kvdl-missing-browser:" + browser.string()).c_str(), 1);
  ASSERT_TRUE(kvdl::platform::OpenInBrowser(kHostileUrl));
  Record record;
  ASSERT_TRUE(WaitForRecord("my browser", record));
  EXPECT_EQ(record.args, std::vector<std::string>{kHostileUrl});
  EXPECT_FALSE(fs::exists("TOUCHED"));
}

TEST_F(Launcher, BrowserFallsBackToXWwwBrowserThenTheDefaultHandler) {
  const fs::path path = sandbox.root / "path-with-browser";
  sandbox.Recorder(path, "x-www-browser");
  // BROWSER is unset here, so the search begins with x-www-browser; the script still runs as it
  // sets its own PATH.
  setenv("PATH", path.c_str(), 1);
  ASSERT_TRUE(kvdl::platform::OpenInBrowser(kHostileUrl));
  Record record;
  ASSERT_TRUE(WaitForRecord("x-www-browser", record));
  EXPECT_EQ(record.args, std::vector<std::string>{kHostileUrl});

  setenv("PATH", sandbox.emptyBin.c_str(), 1);
  ASSERT_TRUE(kvdl::platform::OpenInBrowser(kHostileUrl));
  // Without the reset the arguments would hold the address twice.
  record = Record{};
  ASSERT_TRUE(WaitForRecord("opener", record));
  EXPECT_EQ(record.args, std::vector<std::string>{kHostileUrl});
}

TEST_F(Launcher, BrowserGetsNothingButWebAddresses) {
  // Recorders stand ready at all three steps, BROWSER, x-www-browser and the default handler, so a
  // refused address that slipped through to one would leave a record.
  const fs::path browser = sandbox.Recorder(sandbox.root / "browsers", "refusing browser");
  setenv("BROWSER", browser.c_str(), 1);
  const fs::path path = sandbox.root / "path-with-refusing-browser";
  sandbox.Recorder(path, "x-www-browser");
  setenv("PATH", path.c_str(), 1);
  for (const char* refused : kvdl::testing::kRefusedBrowserAddresses) {
    EXPECT_FALSE(kvdl::platform::OpenInBrowser(refused)) << refused;
  }
  // A web address still goes through, and is the only thing recorded.
  ASSERT_TRUE(kvdl::platform::OpenInBrowser("https://127.0.0.1:1/help"));
  Record record;
  ASSERT_TRUE(WaitForRecord("refusing browser", record));
  EXPECT_EQ(record.args, std::vector<std::string>{"https://127.0.0.1:1/help"});
  EXPECT_FALSE(fs::exists(sandbox.records / "x-www-browser"));
  EXPECT_FALSE(fs::exists(sandbox.records / "opener"));
  EXPECT_FALSE(fs::exists("TOUCHED"));
}

}  // namespace
