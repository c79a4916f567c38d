// HTTP mirrors as web seeds.

#include "dlbt_mirrors.h"

#include <algorithm>

namespace dlbt::internal {

std::string WebSeedUrl(const Task& t, const std::string& url) {
  if (t.info->num_files() > 1 && !url.empty() && url.back() != '/') return url + "/";
  return url;
}

std::string SessionVariant(const std::string& url, int n) {
  if (n == 0) return url;
  auto scheme = url.find("://");
  if (scheme == std::string::npos) return {};
  auto pathEnd = url.find_first_of("?#", scheme + 3);
  auto slash = url.rfind('/', pathEnd == std::string::npos ? std::string::npos : pathEnd - 1);
  if (slash == std::string::npos || slash < scheme + 3) return {};
  std::string dots;
  for (int i = 0; i < n; ++i) dots += "./";
  return url.substr(0, slash + 1) + dots + url.substr(slash + 1);
}

void AddMirrorConnections(Task& t, const std::string& url, int from, int to) {
  for (int n = from; n < to; ++n) {
    std::string v = SessionVariant(WebSeedUrl(t, url), n);
    if (!v.empty()) t.handle.add_url_seed(v);
  }
}

void UpdateWebSeedLimit() {
  int total = 0;
  for (auto& [id, t] : g_engine->tasks)
    total = std::max(total, static_cast<int>(t.mirrors.size()) * t.sessionsPerMirror);
  Apply([&](lt::settings_pack& p) {
    p.set_int(lt::settings_pack::max_web_seed_connections, std::max(3, total));
  });
}

}  // namespace dlbt::internal
