/*
 * Answers path and file questions with POSIX calls, converting each wide path to UTF-8 on the way
 * in.
 */
#include "platform/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "util/text.h"

namespace kvdl::platform {

std::wstring_view PathSeparators() { return L"/"; }

bool IsAbsolutePath(const std::wstring& path) { return !path.empty() && path.front() == L'/'; }

bool FileExists(const std::wstring& path) {
  struct stat st{};
  return ::stat(kvdl::ToUtf8(path).c_str(), &st) == 0;
}

bool RemoveFile(const std::wstring& path) {
  // A file that is already gone counts as removed.
  return ::unlink(kvdl::ToUtf8(path).c_str()) == 0 || errno == ENOENT;
}

// Follows symbolic links; empty when the path cannot be resolved, for example because it does not
// exist.
std::wstring ResolvedPath(const std::wstring& path) {
  char* resolved = ::realpath(kvdl::ToUtf8(path).c_str(), nullptr);
  if (resolved == nullptr) return {};
  std::wstring text = kvdl::FromUtf8(resolved);
  std::free(resolved);
  return text;
}

}  // namespace kvdl::platform
