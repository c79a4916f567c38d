// The desktop's launcher on Windows is a shell link, not built yet: no entry
// is written or read.
#include "platform/desktop_entry.h"

#include "platform/windows/not_built.h"

namespace kvdl::platform {

std::string QuoteExecArgument(const std::string& argument) { return argument; }

std::string DesktopEntryText(const DesktopEntry&) { return {}; }

bool WriteDesktopEntry(const std::string& path, const DesktopEntry&) {
  SayNotBuilt("launcher " + path);
  return false;
}

std::optional<std::string> DesktopEntryOwnerFolder(const std::string&) { return std::nullopt; }

std::string InstallIcon(const Image&, const std::string&) { return {}; }

}  // namespace kvdl::platform
