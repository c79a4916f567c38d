#include "platform/termination_signals.h"

#include <glib-unix.h>
#include <signal.h>

namespace kvdl::platform {

namespace {

gboolean Deliver(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_CONTINUE;  // a second signal runs the handler again
}

}  // namespace

void OnTerminationSignals(std::function<void()> handler) {
  // Lives as long as the process: the sources may fire until the very end.
  auto* kept = new std::function<void()>(std::move(handler));
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(signal, Deliver, kept);
}

}  // namespace kvdl::platform
