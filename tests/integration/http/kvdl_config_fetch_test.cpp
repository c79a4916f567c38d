// The operator tool fetches a configuration page over HTTP as the
// downloader does and explains a failed fetch.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "local_http_server.h"
#include "sandbox.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// `status` keeps -1 when the tool could not be started or was ended by a signal, a value no exit
// code (0 to 255) can take.
struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
};

// A file that cannot be opened gives an empty string, so a run that never started reads as one
// without output.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Sends the tool's two streams to files rather than pipes, so a long output cannot block it while
// this process sits in waitpid. The wait has no time limit of its own.
ToolRun RunTool(const std::string& argument) {
  const kvdl::testing::Sandbox folder;
  const std::string outPath = (folder / "out").string();
  const std::string errPath = (folder / "err").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::string tool = KVDL_CONFIG_TOOL;
  // argv takes writable char pointers, hence the local copies of both strings.
  std::string arg = argument;
  char* argv[] = {tool.data(), arg.data(), nullptr};
  pid_t pid = 0;
  ToolRun run;
  if (posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv, environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  run.out = ReadAll(outPath);
  run.err = ReadAll(errPath);
  return run;
}

TEST(KvdlConfigFetch, ServedPageReadsLikeTheFile) {
  const std::string sample = ReadAll(KVDL_SAMPLE_CONFIG);
  LocalHttpServer server;
  server.server().Get("/ztConfig.aspx", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(sample, "text/plain");
  });
  const ToolRun fetched = RunTool(server.Url("/ztConfig.aspx"));
  // The same tool run on the file itself supplies the expected output, so this test does not
  // depend on how the tool formats it.
  const ToolRun read = RunTool(KVDL_SAMPLE_CONFIG);
  EXPECT_EQ(fetched.status, 0) << fetched.err;
  EXPECT_EQ(fetched.out, read.out);
  EXPECT_EQ(server.Last().agent, "VA VEVIVAZEZU");
}

TEST(KvdlConfigFetch, FailedFetchesReportStatusTextAndCode) {
  LocalHttpServer server;
  server.server().Get("/ztConfig.aspx", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("not found", "text/plain");
  });
  const ToolRun missing = RunTool(server.Url("/ztConfig.aspx"));
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("(status 404)"), std::string::npos) << missing.err;

  // The .invalid domain is reserved and never resolves. No HTTP answer means no HTTP status, hence
  // the 0 expected below.
  const ToolRun unresolvable = RunTool("http://kvdl-config.invalid/ztConfig.aspx");
  EXPECT_EQ(unresolvable.status, 1);
  EXPECT_NE(unresolvable.err.find("kvdl-config.invalid"), std::string::npos) << unresolvable.err;
  EXPECT_NE(unresolvable.err.find("(status 0)"), std::string::npos) << unresolvable.err;
}

}  // namespace
