/*
 * Starts the processes a swarm test needs as children of the test and tells it when they are ready
 * or finished. Both servers sit on one child-process wrapper whose only state is a pid: above zero
 * while a child has still to be reaped, -1 otherwise. A server's start launches the program, then
 * polls until it accepts connections or has written its port, and stops polling early when the
 * child has ended. Traffic figures come from nginx's access log, so they are complete only once
 * the server has gone idle.
 */
#include "swarm_harness.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <thread>

extern char** environ;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace swarm {

// `argv[0]` must be a path, since posix_spawn does not search PATH. The pointer arrays refer to
// the callers' strings, which outlive the call.
bool Process::Start(const std::vector<std::string>& argv, const std::string& logFile,
                    const std::vector<std::string>& env) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (char** e = environ; *e; ++e) {
    std::string name(*e, std::strcspn(*e, "="));
    bool replaced = false;
    // Comparing the name together with its "=" keeps longer names from matching: for HOME=/root
    // the 5 characters "HOME=" match an entry HOME=/tmp but not HOMEDIR=/tmp.
    for (const auto& v : env) replaced = replaced || v.compare(0, name.size() + 1, name + "=") == 0;
    if (!replaced) envp.push_back(*e);
  }
  for (const auto& v : env) envp.push_back(const_cast<char*>(v.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child runs these in order, so descriptor 1 must be the log before 2 is duplicated from it.
  // O_APPEND adds to what earlier runs wrote to the same log.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // A failed spawn leaves the pid unspecified; -1 keeps the other methods from signalling or
  // waiting for it.
  if (rc != 0) pid_ = -1;
  return rc == 0;
}

bool Process::Running() {
  if (pid_ <= 0) return false;
  int status;
  // WNOHANG gives 0 while the child runs and its pid once it has ended. That also reaps it and
  // drops the exit status, so a later Wait returns -1.
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    pid_ = -1;
    return false;
  }
  return true;
}

int Process::Wait() {
  if (pid_ <= 0) return -1;
  int status = 0;
  pid_t pid = pid_;
  pid_ = -1;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void Process::Stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  for (int i = 0; i < 100; ++i) {  // up to 10 s for a clean end
    int status;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(100ms);
  }
  Kill();
}

void Process::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  int status;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

int Run(const std::vector<std::string>& argv, const std::string& logFile) {
  Process p;
  if (!p.Start(argv, logFile)) return -1;
  return p.Wait();
}

void WriteContent(const std::string& file, std::uint64_t size, std::uint32_t seed) {
  fs::create_directories(fs::path(file).parent_path());
  std::ofstream f(file, std::ios::binary | std::ios::trunc);
  std::mt19937 gen(seed);
  std::vector<std::uint32_t> block(16384);
  while (size > 0) {
    for (auto& w : block) w = gen();
    // A block holds 16384 words of 4 bytes, 65536 bytes in all, and the last one is cut to what is
    // left: a size of 100000 is written as 65536 and then 34464.
    std::uint64_t n = std::min<std::uint64_t>(size, block.size() * 4);
    f.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
    size -= n;
  }
}

std::vector<unsigned char> ReadAll(const std::string& file) {
  std::ifstream f(file, std::ios::binary);
  return std::vector<unsigned char>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

bool SameBytes(const std::string& a, const std::string& b) {
  // ReadAll gives an empty vector for a file it cannot open, so without this check two missing
  // files would compare equal.
  if (!fs::exists(a) || !fs::exists(b)) return false;
  return ReadAll(a) == ReadAll(b);
}

void CopyTree(const std::string& from, const std::string& to) {
  fs::create_directories(to);
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

bool WaitForServerIdle(int port, std::chrono::milliseconds timeout) {
  // /proc/net/tcp: "sl local_address rem_address st ...", addresses as
  // hex IP:port; state 01 is ESTABLISHED, 08 CLOSE_WAIT.
  char local[32];
  std::snprintf(local, sizeof local, "0100007F:%04X", static_cast<unsigned>(port));
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    bool open = false;
    std::getline(table, line);  // header
    while (std::getline(table, line)) {
      std::istringstream fields(line);
      std::string slot, from, to, state;
      fields >> slot >> from >> to >> state;
      // The client's end of the same connection has this address in the remote column, and the
      // listening socket is in another state, so neither keeps the wait going.
      if (from == local && (state == "01" || state == "08")) open = true;
    }
    if (!open) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
}

int FreePort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose, and getsockname reads the choice back. Closing the socket gives
  // the port up again; a result of 0 means none was found.
  a.sin_port = 0;
  socklen_t len = sizeof a;
  int port = 0;
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(s);
  return port;
}

bool WaitForListener(int port, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    if (ok) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

bool Mirror::Start(const std::string& runDir, const std::string& root, const std::string& limitRate,
                   const std::string& directives) {
  runDir_ = runDir;
  fs::create_directories(runDir + "/tmp");
  // Another process can take the port between FreePort and nginx's own bind. nginx then exits,
  // Running turns false, and the next attempt picks a new port.
  for (int attempt = 0; attempt < 5; ++attempt) {
    port_ = FreePort();
    std::ofstream conf(runDir + "/nginx.conf", std::ios::trunc);
    // Staying in the foreground as one process makes the pid in `process_` nginx itself. The byte
    // count must end the log format, because BytesSent reads what follows the last space.
    conf << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
         << "error_log " << runDir << "/error.log;\npid " << runDir << "/nginx.pid;\n"
         << "events { worker_connections 256; }\n"
         << "http {\n"
         << "  log_format dlbt '$remote_addr \"$request\" $status $body_bytes_sent';\n"
         << "  access_log " << runDir << "/access.log dlbt;\n"
         << "  client_body_temp_path " << runDir << "/tmp/body;\n"
         << "  proxy_temp_path " << runDir << "/tmp/proxy;\n"
         << "  fastcgi_temp_path " << runDir << "/tmp/fastcgi;\n"
         << "  uwsgi_temp_path " << runDir << "/tmp/uwsgi;\n"
         << "  scgi_temp_path " << runDir << "/tmp/scgi;\n"
         << "  default_type application/octet-stream;\n"
         << "  server {\n"
         << "    listen 127.0.0.1:" << port_ << ";\n"
         << "    root " << root << ";\n"
         << (limitRate.empty() ? "" : "    limit_rate " + limitRate + ";\n")
         << (directives.empty() ? "" : "    " + directives + "\n")
         << "  }\n}\n";
    conf.close();
    // Process::Start overwrites the pid, so a child left from an earlier attempt has to be ended
    // first.
    process_.Stop();
    if (!process_.Start({NGINX_PATH, "-p", runDir, "-c", runDir + "/nginx.conf", "-e", runDir + "/error.log"},
                        runDir + "/nginx.out"))
      return false;
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline && process_.Running()) {
      if (WaitForListener(port_, 100ms)) return true;
    }
  }
  return false;
}

std::string Mirror::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::string Mirror::AccessLog() const {
  std::ifstream f(runDir_ + "/access.log");
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::uint64_t Mirror::BytesSent() const {
  std::istringstream log(AccessLog());
  std::string line;
  std::uint64_t total = 0;
  while (std::getline(log, line)) {
    auto space = line.rfind(' ');
    if (space != std::string::npos) total += std::strtoull(line.c_str() + space + 1, nullptr, 10);
  }
  return total;
}

int Mirror::Requests() const {
  std::istringstream log(AccessLog());
  std::string line;
  int n = 0;
  while (std::getline(log, line)) ++n;
  return n;
}

bool Seeder::Start(const std::string& runDir, const std::string& torrent, const std::string& folder,
                   unsigned uploadLimit, const std::string& address, const std::vector<std::string>& mode) {
  address_ = address;
  std::string portFile = runDir + "/seeder.port";
  std::error_code ec;
  // A port file left by an earlier seeder would be read below as this one's port.
  fs::remove(portFile, ec);
  std::vector<std::string> argv = {DLBT_SEEDER_PATH, "--quiet", "--port-file", portFile};
  if (uploadLimit) {
    argv.push_back("--upload-limit");
    argv.push_back(std::to_string(uploadLimit));
  }
  argv.insert(argv.end(), mode.begin(), mode.end());
  argv.push_back(torrent);
  argv.push_back(folder);
  log_ = runDir + "/seeder.log";
  if (!process_.Start(argv, log_, {"DLBT_LOOPBACK_ONLY=" + address})) return false;
  auto deadline = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < deadline && process_.Running()) {
    std::ifstream f(portFile);
    if (f >> port_ && port_ > 0) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

std::wstring Wide(const std::string& s) {
  std::wstring w;  // test paths are ASCII except where a test builds them from wide text
  // Going through unsigned char keeps a byte above 0x7F from turning negative: 0xE9 gives 0x00E9.
  // Bytes map one to one, so UTF-8 sequences are not decoded.
  for (unsigned char c : s) w += static_cast<wchar_t>(c);
  return w;
}

}  // namespace swarm
