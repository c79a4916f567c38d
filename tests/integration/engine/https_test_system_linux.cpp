/*
 * Points OpenSSL's default certificate lookup at files in the sandbox, and swaps the standard
 * error descriptor for a log file and back.
 */
#include "https_test_system.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace https_test {

Trust::Trust(kvdl::testing::Sandbox& sandbox, const std::vector<const Certificate*>& authorities) {
  const auto bundle = sandbox / "trusted.pem";
  const auto folder = sandbox / "no-certificates";
  std::filesystem::create_directories(folder);
  std::ofstream out(bundle, std::ios::binary);
  for (const Certificate* a : authorities) out << a->pem;
  out.close();
  sandbox.SetEnv("SSL_CERT_FILE", bundle.string());
  sandbox.SetEnv("SSL_CERT_DIR", folder.string());
  // Checked after the close, so a failed open, write or final flush all leave Ready() false.
  ready_ = static_cast<bool>(out);
}

Trust::~Trust() = default;

bool ReleasedAndRemoved(const std::filesystem::path& module) {
  std::error_code ec;
  return std::filesystem::remove(module, ec);
}

StandardErrorToFile::StandardErrorToFile(const std::filesystem::path& file) : file_(file) {
  // Flushed first, so text buffered earlier still goes to the old target.
  std::fflush(stderr);
  saved_ = dup(STDERR_FILENO);
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  // Replacing the descriptor itself also catches output from a loaded module.
  dup2(fd, STDERR_FILENO);
  close(fd);
}

StandardErrorToFile::~StandardErrorToFile() {
  std::fflush(stderr);
  dup2(saved_, STDERR_FILENO);
  close(saved_);
}

}  // namespace https_test
