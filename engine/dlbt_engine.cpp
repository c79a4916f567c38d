// The engine state shared by the module's sources, and its accessors.

#include "dlbt_engine.h"

#include "dlbt_log.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace dlbt::internal {

// "1" confines the engine to 127.0.0.1; an address of 127.0.0.0/8 confines it
// to that address, so that several loopback peers can share one port.
std::string LoopbackAddress() {
  const char* v = std::getenv("DLBT_LOOPBACK_ONLY");
  if (!v) return {};
  if (std::strcmp(v, "1") == 0) return "127.0.0.1";
  lt::error_code ec;
  lt::address a = lt::make_address(v, ec);
  if (ec || !a.is_v4() || (a.to_v4().to_uint() >> 24) != 127) return {};
  return a.to_string();
}

bool LoopbackOnly() { return !LoopbackAddress().empty(); }

bool LoopbackSettingRefused() {
  const char* v = std::getenv("DLBT_LOOPBACK_ONLY");
  if (!v || LoopbackOnly()) return false;
  Log({"DLBT_LOOPBACK_ONLY=", v, " is neither 1 nor an address of 127.0.0.0/8 (IPv6 is not confined): not starting"});
  return true;
}

// Only a numeric IPv4 address counts: anything else leaves the engine as it is.
std::string TestHostAddress() {
  const char* v = std::getenv("DLBT_TEST_HOST");
  if (!v) return {};
  lt::error_code ec;
  lt::address a = lt::make_address(v, ec);
  if (ec || !a.is_v4()) return {};
  return a.to_string();
}

bool TestHostLsd() {
  const char* v = std::getenv("DLBT_TEST_HOST_LSD");
  return v && std::strcmp(v, "1") == 0;
}

std::vector<lt::address> Resolve(const std::string& name) {
  std::vector<lt::address> out;
  if (name.empty() || name == "None") return out;  // the configuration's "no value"
  lt::error_code ec;
  lt::address a = lt::make_address(name, ec);
  if (!ec) {
    out.push_back(a);
    return out;
  }
  // No flags: a machine with loopback alone still resolves names to it.
  boost::asio::io_context ioc;
  boost::asio::ip::tcp::resolver resolver(ioc);
  for (const auto& entry : resolver.resolve(name, "", boost::asio::ip::tcp::resolver::flags(), ec)) {
    const lt::address r = entry.endpoint().address();
    if (std::find(out.begin(), out.end(), r) == out.end()) out.push_back(r);
  }
  return out;
}

Engine* g_engine = nullptr;

lt::settings_pack& PendingSettings() {
  static lt::settings_pack pack;
  return pack;
}

Task* FindTask(DLBT_HANDLE h) {
  if (!g_engine) return nullptr;
  auto it = g_engine->tasks.find(h);
  if (it == g_engine->tasks.end() || !it->second.handle.is_valid()) return nullptr;
  return &it->second;
}

bool TaskStatus(DLBT_HANDLE h, lt::torrent_status& st) {
  Task* t = FindTask(h);
  if (!t) return false;
  try {
    st = t->handle.status();
  } catch (...) {
    return false;
  }
  return true;
}

}  // namespace dlbt::internal
