#pragma once
// Text helpers shared by every subsystem: the system's own texts are wide
// strings, converted to UTF-8 only where they meet the platform.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvdl {

// Wide text to UTF-8 (the narrow encoding used for paths, HTTP and the toolkit).
std::string ToUtf8(std::wstring_view text);
// UTF-8 to wide text; invalid sequences become U+FFFD.
std::wstring FromUtf8(std::string_view text);
// The character that starts at `pos` (< text.size()) in UTF-8 text; `pos`
// moves past it. A byte that starts no valid sequence (a cut, overlong or
// surrogate form) gives nothing, and `pos` moves past that byte alone.
std::optional<char32_t> NextUtf8(std::string_view text, std::size_t& pos);

// The one rule for characters that print nothing or rearrange the text
// around them: C0 and C1 controls and DEL, the bidirectional marks,
// embeddings, overrides and isolates (which can make a name read
// backwards), the byte-order mark and lone surrogates. File names, the
// window title, web addresses and log lines all keep them out.
bool IsUnprintable(char32_t c);

// Bytes widened one to one into characters (0..255), as the page grabber does.
std::wstring WidenBytes(std::string_view bytes);
// The text of a fetched page: its bytes widened one to one up to the first
// zero byte, which ends the text.
std::wstring PageText(std::string_view bytes);

// The C library's lenient decimal conversion used by every reader of a
// setting: leading white space, optional sign, digits; the first other
// character ends the number; no digits gives 0. Out-of-range values clamp.
long long LenientInt(std::wstring_view text);

// Splits text at every separator, keeping empty fields ("a||b" gives 3).
std::vector<std::wstring> SplitList(std::wstring_view text, wchar_t separator);

// Trims the C library's wide white space (space, tab, CR, LF, VT, FF...) at both ends.
std::wstring TrimWide(std::wstring_view text);

}  // namespace kvdl

namespace kvdl {
// LenientInt clamped to the range of a 32-bit int, as the C library's
// int conversion reports out-of-range values.
int LenientInt32(std::wstring_view text);
}  // namespace kvdl
