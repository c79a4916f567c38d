// The one guard between libtorrent and the module's callers. libtorrent
// reports some failures by throwing (a handle whose torrent has just gone,
// a failed allocation); an exception cannot cross the C interface, and one
// that ends a thread ends the player's process. Every entry point and the
// sampler thread run their work through Guarded, which turns any exception
// into the entry point's failure value.
#pragma once

namespace dlbt::internal {

template <class Result, class Body>
Result Guarded(Result failure, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return failure;
  }
}

template <class Body>
void Guarded(Body&& body) noexcept {
  try {
    body();
  } catch (...) {
  }
}

}  // namespace dlbt::internal
