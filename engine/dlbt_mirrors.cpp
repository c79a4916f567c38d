// HTTP mirrors as web seeds.

#include "dlbt_mirrors.h"

#include "dlbt_log.h"
#include "dlbt_mirror_redirects.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace dlbt::internal {

namespace {

bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Unreserved and reserved characters of RFC 3986, which a URL holds as they are.
bool KeptAsIs(unsigned char c) {
  return std::isalnum(c) || std::strchr("-._~:/?#[]@!$&'()*+,;=", c) != nullptr;
}

}  // namespace

std::string EncodedUrl(const std::string& url) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(url.size());
  for (std::size_t i = 0; i < url.size(); ++i) {
    const auto c = static_cast<unsigned char>(url[i]);
    const bool escape = c == '%' && i + 2 < url.size() && IsHex(url[i + 1]) && IsHex(url[i + 2]);
    if (escape || (c != '%' && c != 0 && KeptAsIs(c))) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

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
  // A slash before scheme + 3 belongs to "://", so the URL is a bare host.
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
  // A ']' after the last colon means the colon is inside an IPv6 literal: "[::1]" keeps the
  // default port, "[::1]:8080" gives 8080.
  if (colon != std::string::npos && authority.find(']', colon) == std::string::npos) {
    host = authority.substr(0, colon);
    port = static_cast<unsigned>(std::strtoul(authority.c_str() + colon + 1, nullptr, 10));
  }
  if (host.size() > 1 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  // Comparing ports first spares a name lookup when they differ.
  if (port != at.port()) return false;
  auto addrs = Resolve(host);
  return std::find(addrs.begin(), addrs.end(), at.address()) != addrs.end();
}

bool MirrorsConnected(const Task& t) { return !t.fill || t.fill->on(); }

void AddMirrorConnections(Task& t, const std::string& url, int from, int to) {
  if (!MirrorsConnected(t)) return;
  for (int n = from; n < to; ++n) {
    std::string v = SessionVariant(WebSeedUrl(t, url), n);
    if (!v.empty()) t.handle.add_url_seed(v);
  }
}

void RemoveMirrorConnections(Task& t, const std::string& url) {
  for (int n = 0; n < t.sessionsPerMirror; ++n) {
    std::string v = SessionVariant(WebSeedUrl(t, url), n);
    if (!v.empty()) t.handle.remove_url_seed(v);
  }
}

void ConnectMirrors(Task& t, bool on) {
  for (const auto& m : t.mirrors) {
    if (on)
      AddMirrorConnections(t, m, 0, t.sessionsPerMirror);
    else
      RemoveMirrorConnections(t, m);
  }
}

void UseMirror(Task& t, const std::string& url) {
  if (std::find(t.mirrors.begin(), t.mirrors.end(), url) != t.mirrors.end() || t.droppedMirrors.count(url)) return;
  t.mirrors.push_back(url);
  AddMirrorConnections(t, url, 0, t.sessionsPerMirror);
}

namespace {

// The first file a mirror is asked for, as the torrent names it.
std::string FirstFilePath(const lt::torrent_info& info) {
  const lt::file_storage& files = info.files();
  for (lt::file_index_t i : files.file_range())
    if (!files.pad_file_at(i) && files.file_size(i) > 0) return files.file_path(i);
  return files.file_path(lt::file_index_t{0});
}

}  // namespace

void AddMirror(DLBT_HANDLE task, Task& t, const std::string& url) {
  Engine* e = g_engine;
  if (url.rfind("http://", 0) != 0 || e->probesStopping) {
    UseMirror(t, url);
    return;
  }
  const std::string seed = WebSeedUrl(t, url);
  const std::string probe = FileUrl(seed, FirstFilePath(*t.info), t.info->num_files() > 1);
  if (!e->redirectProbes) e->redirectProbes = std::make_unique<JobThreads>(1);
  // The probe thread takes the engine's lock only once the answer is in: the
  // task may have gone meanwhile.
  e->redirectProbes->Post([e, task, url, seed, probe, local = LoopbackAddress()] {
    const std::string folder = RedirectedMirror(seed, probe, local, e->probesStopping);
    if (e->probesStopping) return;
    std::lock_guard<std::mutex> lock(e->mutex);
    auto it = e->tasks.find(task);
    if (it == e->tasks.end() || !it->second.handle.is_valid()) return;
    if (!folder.empty()) Log({"mirror ", url, ": redirects to ", folder});
    UseMirror(it->second, folder.empty() ? url : folder);
  });
}

void StopRedirectProbes(Engine& e) {
  e.probesStopping = true;
  e.redirectProbes.reset();
}

void UpdateWebSeedLimit() {
  int total = 0;
  // Counted from the mirrors given: those being probed are used later, on
  // the probe thread, which leaves the session's settings alone.
  for (auto& [id, t] : g_engine->tasks)
    total = std::max(total, static_cast<int>(t.givenMirrors.size()) * t.sessionsPerMirror);
  Apply([&](lt::settings_pack& p) {
    p.set_int(lt::settings_pack::max_web_seed_connections, std::max(3, total));
  });
}

}  // namespace dlbt::internal
