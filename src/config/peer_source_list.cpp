/*
 * Splits the page's peer list at ":" in a single pass, taking bracketed addresses whole and
 * counting the entries beyond the limit.
 */
#include "config/peer_source_list.h"

namespace kvdl {

namespace {

// A port of an entry's own: 1 to 65535 in decimal digits alone.
bool ReadPort(std::wstring_view text, unsigned& port) {
  // Five digits at most keep the value below 100000, so it cannot overflow. On failure port is
  // left untouched, and ReadPeerSources relies on that to keep the list's port.
  if (text.empty() || text.size() > 5) return false;
  unsigned value = 0;
  for (const wchar_t c : text) {
    if (c < L'0' || c > L'9') return false;
    value = value * 10 + static_cast<unsigned>(c - L'0');
  }
  if (value == 0 || value > 65535) return false;
  port = value;
  return true;
}

}  // namespace

PeerSourceList ReadPeerSources(std::wstring_view text, unsigned port) {
  PeerSourceList list;
  std::size_t at = 0;
  for (;;) {
    PeerSource source{L"", port};
    std::size_t end = 0;
    // A "[" with no "]" after it is split at ":" like a plain name.
    const std::size_t close = text.substr(at).starts_with(L'[') ? text.find(L']', at) : std::wstring_view::npos;
    if (close != std::wstring_view::npos) {
      source.address = text.substr(at + 1, close - at - 1);
      end = text.find(L':', close);
      // "[addr]:port": the port belongs to the entry when a port follows.
      if (end != std::wstring_view::npos) {
        const std::size_t next = text.find(L':', end + 1);
        const std::wstring_view own =
            text.substr(end + 1, next == std::wstring_view::npos ? std::wstring_view::npos : next - end - 1);
        // In "[::1]:6881:host" the port is taken and the scan resumes at "host". In "[::1]:host"
        // it is refused, so "host" becomes the next entry.
        if (ReadPort(own, source.port)) end = next;
      }
    } else {
      end = text.find(L':', at);
      source.address = text.substr(at, end == std::wstring_view::npos ? std::wstring_view::npos : end - at);
    }
    if (list.sources.size() < kMaxPeerSources) {
      list.sources.push_back(std::move(source));
    } else {
      ++list.ignored;
    }
    if (end == std::wstring_view::npos) return list;
    at = end + 1;
  }
}

}  // namespace kvdl
