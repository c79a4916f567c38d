// Helpers for the engine swarm tests: the module bound by name (as the program
// binds it), child processes (seeder, nginx), content and folders.
#pragma once

#include "engine/dlbt_module.h"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace swarm {

// A child process; stopped (SIGTERM, then SIGKILL) when destroyed.
class Process {
 public:
  Process() = default;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process() { Stop(); }
  // `env` entries ("NAME=value") replace or add to this process's environment.
  bool Start(const std::vector<std::string>& argv, const std::string& logFile,
             const std::vector<std::string>& env = {});
  void Stop();
  void Kill();  // SIGKILL at once, as a crash would end it
  int Wait();  // waits for the end; the exit status, -1 when killed or never started
  bool Running();
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// Runs a program to its end; returns its exit status (-1 when it could not run).
int Run(const std::vector<std::string>& argv, const std::string& logFile);

// Writes `size` deterministic pseudo-random bytes (depending on `seed`).
void WriteContent(const std::string& file, std::uint64_t size, std::uint32_t seed);
bool SameBytes(const std::string& a, const std::string& b);
std::vector<unsigned char> ReadAll(const std::string& file);
void CopyTree(const std::string& from, const std::string& to);

// A port that was free a moment ago on 127.0.0.1.
int FreePort();
// Waits until something accepts TCP connections on 127.0.0.1:port.
bool WaitForListener(int port, std::chrono::milliseconds timeout);
// Waits until no connection accepted on 127.0.0.1:port is still open on the
// server's side (established, or closed by the client and not yet by the
// server): a server has then finished, and logged, every response.
bool WaitForServerIdle(int port, std::chrono::milliseconds timeout);

// nginx serving `root` on 127.0.0.1 with Range support; `limitRate` (nginx
// syntax, e.g. "1m") limits each response, empty for none; `directives` go
// into its server block (for example "return 500;").
class Mirror {
 public:
  bool Start(const std::string& runDir, const std::string& root, const std::string& limitRate,
             const std::string& directives = "");
  // Body bytes nginx sent and requests it answered, from its access log. A
  // response is logged when it ends: call once the client has let go
  // (WaitForServerIdle) to see every one.
  std::uint64_t BytesSent() const;
  int Requests() const;
  int port() const { return port_; }
  std::string Url(const std::string& path) const;
  std::string AccessLog() const;

 private:
  Process process_;
  std::string runDir_;
  int port_ = 0;
};

// The seeder tool on a free port of `address` (a loopback address), seeding
// `folder`: on the mirrors' host (127.0.0.1) or on an address of its own
// (127.0.0.2), where libtorrent, which blames bad data by address, tells it
// apart from them.
// `mode` is the seeding mode's options (dlbt-seeder --super-seed, or
// --initial-seed with --trace); the seeder's output goes to runDir/seeder.log.
class Seeder {
 public:
  bool Start(const std::string& runDir, const std::string& torrent, const std::string& folder,
             unsigned uploadLimit, const std::string& address = "127.0.0.1", const std::vector<std::string>& mode = {});
  std::string log() const { return log_; }
  int port() const { return port_; }
  const std::string& address() const { return address_; }

 private:
  Process process_;
  int port_ = 0;
  std::string address_;
  std::string log_;
};

std::wstring Wide(const std::string& s);

}  // namespace swarm
