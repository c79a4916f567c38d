#pragma once
// The page's peer sources (peerSource.source): addresses separated by ':'.
// An IPv6 literal is written in brackets, "[::1]", so that its own ':' do
// not split it; it may carry a port of its own, "[::1]:6881". Pure.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kvdl {

// The most entries a page's list hands to the engine; each name among them
// is looked up every round.
inline constexpr std::size_t kMaxPeerSources = 64;

struct PeerSource {
  std::wstring address;  // a name or a numeric address, without brackets
  unsigned port = 0;     // the entry's own port, else the list's
  bool operator==(const PeerSource&) const = default;
};

struct PeerSourceList {
  std::vector<PeerSource> sources;  // in page order, empty fields kept
  std::size_t ignored = 0;          // entries beyond kMaxPeerSources
};

// The list `text` with `port` for every entry that names none.
PeerSourceList ReadPeerSources(std::wstring_view text, unsigned port);

}  // namespace kvdl
