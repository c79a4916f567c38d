#pragma once
// Text from outside (a server's answer) made fit for standard error. Pure.
#include <cstddef>
#include <string>
#include <string_view>

namespace kvdl {

// At most `limit` bytes of `text` on one line: control characters escaped
// ("\n", "\r", "\t", else "\xNN") so that a server cannot forge lines of
// ours or drive a terminal; "..." marks a cut.
std::string LogSafeText(std::string_view text, std::size_t limit);

}  // namespace kvdl
