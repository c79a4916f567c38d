/*
 * Finds the running program's folder by resolving the /proc/self/exe link.
 */
#include "platform/program_path.h"

#include <unistd.h>

#include <climits>

#include "util/text.h"

namespace platform {

std::wstring ProgramFolder() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path);
  // readlink adds no terminator and cuts silently, so a completely filled buffer counts as
  // failure.
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof path) return {};
  std::string file(path, static_cast<std::size_t>(n));
  const std::size_t slash = file.rfind('/');
  if (slash == std::string::npos) return {};
  return kvdl::FromUtf8(file.substr(0, slash + 1));
}

}  // namespace platform
