/*
 * Makes text fit for a single log line and writes such lines to standard error. WriteLogLine
 * escapes each piece separately, then joins them in one buffer for one fwrite.
 */
#include "util/log_text.h"

#include <cstdio>
#include <optional>

#include "util/text.h"

namespace kvdl {

namespace {

void AppendEscaped(std::string& out, const char* format, unsigned value) {
  char escaped[12];
  std::snprintf(escaped, sizeof escaped, format, value);
  out += escaped;
}

}  // namespace

std::string LogSafeText(std::string_view text, std::size_t limit) {
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t next = pos;
    const std::optional<char32_t> c = NextUtf8(text, next);
    // The limit counts input bytes, not escaped output. With 1024, a three-byte character starting
    // at 1022 would end at 1025, so it is left out whole.
    if (next > limit) break;  // whole characters only
    if (!c) {
      AppendEscaped(out, "\\x%02X", static_cast<unsigned char>(text[pos]));
    } else if (*c == U'\n') {
      out += "\\n";
    } else if (*c == U'\r') {
      out += "\\r";
    } else if (*c == U'\t') {
      out += "\\t";
    } else if (IsUnprintable(*c)) {
      AppendEscaped(out, *c < 0x100 ? "\\x%02X" : "\\u%04X", static_cast<unsigned>(*c));
    } else {
      out.append(text.substr(pos, next - pos));
    }
    // The loop ends only because NextUtf8 moves `next` forward, on invalid input too.
    pos = next;
  }
  if (pos < text.size()) out += "...";
  return out;
}

void WriteLogLine(std::string_view origin, std::initializer_list<std::string_view> pieces) {
  std::string line = LogSafeText(origin) + ": ";
  for (const std::string_view piece : pieces) line += LogSafeText(piece);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void Log(std::initializer_list<std::string_view> pieces) { WriteLogLine("kvdl", pieces); }

}  // namespace kvdl
