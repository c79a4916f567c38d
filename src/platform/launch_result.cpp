// How a failed start is told, the same on every system.
#include <cstdio>

#include "platform/launcher.h"
#include "util/log_text.h"

namespace kvdl::platform {

void SayWhyNotStarted(const std::string& doing, const LaunchResult& result) {
  if (result) return;
  // A path or address from outside must not start lines of its own or
  // drive the operator's terminal.
  std::fprintf(stderr, "kvdl: cannot %s\n", LogSafeText(doing + ": " + result.reason, 2048).c_str());
}

}  // namespace kvdl::platform
