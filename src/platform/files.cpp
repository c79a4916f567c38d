/*
 * Answers file queries through POSIX calls, turning wide paths into UTF-8 for the system and the
 * program's own path back into wide text.
 */
#include "platform/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "util/text.h"

namespace platform {

bool FileExists(const std::wstring& path) {
  struct stat st{};
  return ::stat(kvdl::ToUtf8(path).c_str(), &st) == 0;
}

bool RemoveFile(const std::wstring& path) {
  return ::unlink(kvdl::ToUtf8(path).c_str()) == 0 || errno == ENOENT;
}

std::wstring ProgramPath() {
  char buffer[PATH_MAX];
  // readlink adds no terminator, so the string is built from the returned length.
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return L"";
  return kvdl::FromUtf8(std::string(buffer, static_cast<size_t>(n)));
}

}  // namespace platform
