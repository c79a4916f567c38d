#pragma once
// The one logger: a line on standard error per event. Every piece of a line
// is escaped and cut alike, since most of what is worth saying is outside
// text (an address from the page, a server's answer, a path, a library's
// message): none of it can forge lines of ours or drive a terminal. Pure
// C++; callable from any thread.
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace kvdl {

// Longest piece of a line; the rest is cut.
inline constexpr std::size_t kLogPieceLimit = 1024;

// At most `limit` bytes of `text` on one line: invalid UTF-8 and
// unprintable characters escaped ("\n", "\r", "\t", "\xNN", "\uNNNN");
// "..." marks a cut.
std::string LogSafeText(std::string_view text, std::size_t limit = kLogPieceLimit);

// "ORIGIN: " and the pieces, each through LogSafeText, as one line in one
// write, so that lines of different threads do not mix.
void WriteLogLine(std::string_view origin, std::initializer_list<std::string_view> pieces);

// The program's line: "kvdl: " and the pieces.
void Log(std::initializer_list<std::string_view> pieces);

}  // namespace kvdl
