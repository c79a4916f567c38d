#pragma once
// How much and for how long the program fetches from the addresses that the
// configuration page names. That page usually comes over plain http, so
// every answer is outside input: each fetch is bounded in size and time, so
// that no server can fill the player's memory or disk or hold the window.
#include <chrono>
#include <cstddef>

namespace kvdl {

inline constexpr std::size_t kMiB = std::size_t{1} << 20;

// A configuration page is a few kilobytes.
inline constexpr std::size_t kMaxPageSize = 8 * kMiB;
// A torrent holds 20 bytes per piece and a line per file: a 100 GiB game in
// pieces of 1 MiB needs about 2 MiB.
inline constexpr std::size_t kMaxTorrentSize = 32 * kMiB;
// The engine module is under 1 MiB on Linux and about 10 MiB on Windows,
// where libtorrent and OpenSSL are inside it.
inline constexpr std::size_t kMaxCoreFileSize = 64 * kMiB;

// A page or torrent transfer that receives nothing for this long has failed.
inline constexpr std::chrono::seconds kIdleTimeout{20};
// The player waits for the first page with nothing on screen: a server that
// trickles its answer cannot hold it longer than this.
inline constexpr std::chrono::milliseconds kPageTotalTimeout{60000};
// A torrent server that trickles its answer (a few bytes a second, never
// silent long enough for the idle bound) fails at this point, as one that
// cannot be reached does.
inline constexpr std::chrono::seconds kTorrentTotalTimeout{120};
// The window waits for the module's transfer; a server that sends nothing
// for a minute, or trickles, cannot hold it for ever.
inline constexpr std::chrono::seconds kCoreFileIdleTimeout{60};
inline constexpr std::chrono::minutes kCoreFileTotalTimeout{10};

}  // namespace kvdl
