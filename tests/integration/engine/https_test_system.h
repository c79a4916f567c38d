// What the https tests of the engine module do differently on each system
// (https_test_system_linux.cpp, https_test_system_windows.cpp): where the
// engine's TLS finds the authorities it trusts, whether an unloaded module
// has let go of its file, and the module's log.
#pragma once

#include "https_test_server.h"
#include "sandbox.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace https_test {

// The engine trusts `authorities` (none: no authority of the test) as the
// system's own until this ends. Linux: OpenSSL's default files, which
// libtorrent loads, named by SSL_CERT_FILE and SSL_CERT_DIR for this process
// alone, so the machine's own store plays no part. Windows: the user's ROOT
// store, which libtorrent copies into OpenSSL; each added certificate is
// removed again.
class Trust {
 public:
  Trust(kvdl::testing::Sandbox& sandbox, const std::vector<const Certificate*>& authorities);
  ~Trust();
  Trust(const Trust&) = delete;
  Trust& operator=(const Trust&) = delete;
  bool Ready() const { return ready_; }

 private:
  bool ready_ = false;
  std::vector<std::vector<unsigned char>> added_;  // the certificates added, DER
};

// After the module's unload: true when it has let go of its file, which is
// then removed. Windows: the module is no longer loaded and its file can be
// deleted (a mapped file cannot). Linux keeps a module with GNU unique
// symbols (boost.asio's, shared with libtorrent) loaded after dlclose, and
// removes a mapped file all the same: the file is removed.
bool ReleasedAndRemoved(const std::filesystem::path& module);

// The process's standard error (where the module logs) goes to `file` until
// this ends.
class StandardErrorToFile {
 public:
  explicit StandardErrorToFile(const std::filesystem::path& file);
  ~StandardErrorToFile();
  StandardErrorToFile(const StandardErrorToFile&) = delete;
  StandardErrorToFile& operator=(const StandardErrorToFile&) = delete;
  std::string Text() const {
    std::ifstream in(file_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

 private:
  std::filesystem::path file_;
  int saved_ = -1;
};

}  // namespace https_test
