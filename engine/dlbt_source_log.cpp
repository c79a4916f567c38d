#include "dlbt_source_log.h"

#include "dlbt_log.h"

#include <libtorrent/alert_types.hpp>

#include <string>

namespace dlbt::internal {

void LogMirrorFailure(std::string_view url, const lt::error_code& ec) {
  Log({"mirror ", url, " failed: ", ec.message()});
}

void SourceFailureLog::on_alert(lt::alert const* a) {
  if (auto* mirror = lt::alert_cast<lt::url_seed_alert>(a)) {
    // An error of the connection, or else the server's own message.
    if (mirror->error) LogMirrorFailure(mirror->server_url(), mirror->error);
    else Log({"mirror ", mirror->server_url(), " failed: ", mirror->error_message()});
  } else if (auto* tracker = lt::alert_cast<lt::tracker_error_alert>(a)) {
    // No failure of the tracker: one of the listen sockets cannot reach it
    // (an IPv6 one, a tracker on IPv4 alone) and leaves it to the others.
    if (tracker->error == lt::errors::announce_skipped) return;
    const std::string said = tracker->failure_reason();
    Log({"tracker ", tracker->tracker_url(), " failed: ", tracker->error.message(), said.empty() ? "" : ": ", said});
  }
}

}  // namespace dlbt::internal
