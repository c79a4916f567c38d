// The one guard between libtorrent and the module's callers. libtorrent
// reports some failures by throwing (a handle whose torrent has just gone,
// a failed allocation); an exception cannot cross the C interface, and one
// that ends a thread ends the player's process. Every entry point and the
// sampler thread run their work through Guarded, which turns any exception
// into the entry point's failure value and says which entry point failed and
// why, in one line ("DLBT: DLBT_Startup: ..."), so that the reason is kept.
#pragma once

#include <exception>
#include <source_location>
#include <string_view>

#include "dlbt_log.h"

namespace dlbt::internal {

// The bare name of the function `where` is in: "DLBT_Startup" of
// "int DLBT_Startup(DLBT_KERNEL_START_PARAM*, ...)".
inline std::string_view EntryName(const std::source_location& where) {
  std::string_view name = where.function_name();
  name = name.substr(0, name.find('('));
  const std::size_t space = name.rfind(' ');
  return space == std::string_view::npos ? name : name.substr(space + 1);
}

// Says why the exception in flight ended `where`'s work.
inline void LogFailure(const std::source_location& where) noexcept {
  try {
    try {
      throw;
    } catch (const std::exception& e) {
      Log({EntryName(where), ": ", e.what()});
    } catch (...) {
      Log({EntryName(where), ": an exception that is not a std::exception"});
    }
  } catch (...) {
    // Nothing more can be said: the logger itself failed (out of memory).
  }
}

template <class Result, class Body>
Result Guarded(Result failure, Body&& body, std::source_location where = std::source_location::current()) noexcept {
  try {
    return body();
  } catch (...) {
    LogFailure(where);
    return failure;
  }
}

template <class Body>
void Guarded(Body&& body, std::source_location where = std::source_location::current()) noexcept {
  try {
    body();
  } catch (...) {
    LogFailure(where);
  }
}

}  // namespace dlbt::internal
