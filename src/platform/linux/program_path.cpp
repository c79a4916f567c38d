/*
 * Finds the running program through /proc and converts its path and arguments from UTF-8 to wide
 * strings.
 */
#include "platform/program_path.h"

#include <unistd.h>

#include <climits>

#include "util/text.h"

namespace kvdl::platform {

std::wstring ProgramPath() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path);
  // readlink cuts a long path silently, so a completely filled buffer counts as a failure.
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof path) return {};
  return kvdl::FromUtf8(std::string(path, static_cast<std::size_t>(n)));
}

std::wstring ProgramFolder() {
  const std::wstring file = ProgramPath();
  const std::size_t slash = file.rfind(L'/');
  if (slash == std::wstring::npos) return {};
  // Keeps the slash: "/opt/a/b" gives "/opt/a/".
  return file.substr(0, slash + 1);
}

std::vector<std::wstring> ProgramArguments(int argc, char** argv) {
  std::vector<std::wstring> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(kvdl::FromUtf8(argv[i]));
  return arguments;
}

}  // namespace kvdl::platform
