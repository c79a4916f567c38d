// HTTP mirrors as web seeds.

#include "dlbt_mirrors.h"

#include <algorithm>
#include <cstdlib>

namespace dlbt::internal {

std::string WebSeedUrl(const Task& t, const std::string& url) {
  if (t.info->num_files() <= 1 || url.empty() || url.back() == '/') return url;
  const lt::file_storage& files = t.info->files();
  int real = 0;
  for (const lt::file_index_t i : files.file_range()) real += files.pad_file_at(i) ? 0 : 1;
  // A v2 torrent of one file (no folder) ends in a pad file: libtorrent takes
  // it for a multi-file torrent and appends the file's own name to the URL.
  if (real == 1 && files.file_path(lt::file_index_t{0}) == files.name()) return url.substr(0, url.rfind('/') + 1);
  return url + "/";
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

bool MirrorIsAt(const std::string& url, const lt::tcp::endpoint& at) {
  auto scheme = url.find("://");
  if (scheme == std::string::npos) return false;
  std::string authority = url.substr(scheme + 3, url.find_first_of("/?#", scheme + 3) - (scheme + 3));
  authority = authority.substr(authority.find('@') + 1);  // npos + 1 = 0: no user part
  unsigned port = url.compare(0, scheme, "https") == 0 ? 443 : 80;
  std::string host = authority;
  auto colon = authority.rfind(':');
  if (colon != std::string::npos && authority.find(']', colon) == std::string::npos) {
    host = authority.substr(0, colon);
    port = static_cast<unsigned>(std::strtoul(authority.c_str() + colon + 1, nullptr, 10));
  }
  if (host.size() > 1 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (port != at.port()) return false;
  auto addrs = Resolve(host);
  return std::find(addrs.begin(), addrs.end(), at.address()) != addrs.end();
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
