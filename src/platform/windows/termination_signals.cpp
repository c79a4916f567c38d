// Console Ctrl+C and the session's end are not built for Windows yet.
#include "platform/termination_signals.h"

namespace kvdl::platform {

void OnTerminationSignals(std::function<void()>) {}

}  // namespace kvdl::platform
