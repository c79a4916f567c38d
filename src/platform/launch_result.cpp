// How a failed start is told, the same on every system.
#include "platform/launcher.h"
#include "util/log_text.h"

namespace kvdl::platform {

void SayWhyNotStarted(const std::string& doing, const LaunchResult& result) {
  if (result) return;
  kvdl::Log({"cannot ", doing, ": ", result.reason});
}

}  // namespace kvdl::platform
