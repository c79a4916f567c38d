#pragma once
// The desktop ends programs with SIGTERM at logout, a terminal with SIGINT
// or SIGHUP. Caught here, they run on the main loop like any other event.
#include <functional>

namespace kvdl::platform {

// From now on SIGTERM, SIGINT and SIGHUP call `handler` on the main loop
// thread instead of ending the process. Call once, before the loop runs.
void OnTerminationSignals(std::function<void()> handler);

}  // namespace kvdl::platform
