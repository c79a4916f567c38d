// Mirrors and trackers that fail say why in the module's log: a refused
// certificate, a refused connection, an HTTP error. The program shows the
// player none of it; whoever runs the deployment reads it there.
#pragma once

#include <libtorrent/error_code.hpp>
#include <libtorrent/extensions.hpp>

#include <string_view>

namespace dlbt::internal {

namespace lt = libtorrent;

// A connection to a mirror that ended before it was set up (refused, or its
// certificate refused): libtorrent posts no alert for it.
void LogMirrorFailure(std::string_view url, const lt::error_code& ec);

// The alerts of failed mirrors and trackers. A session plugin: it sees every alert as libtorrent posts it, on the
// network thread, and takes none from the queue the entry points wait on.
struct SourceFailureLog final : lt::plugin {
  lt::feature_flags_t implemented_features() override { return alert_feature; }
  void on_alert(lt::alert const* a) override;
};

}  // namespace dlbt::internal
