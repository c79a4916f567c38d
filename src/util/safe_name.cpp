#include "util/safe_name.h"

#include <cwctype>

#include "util/reserved_names.h"
#include "util/text.h"

namespace kvdl {

namespace {

constexpr std::size_t kMaxNameBytes = 200;

bool IsDotOrSpace(wchar_t c) { return c == L'.' || std::iswspace(c); }

// Drops what would make the name hidden, special or oddly spaced; Windows
// would cut a dot at the end anyway.
std::wstring Trimmed(std::wstring name) {
  std::size_t start = 0;
  while (start < name.size() && IsDotOrSpace(name[start])) ++start;
  std::size_t end = name.size();
  while (end > start && IsDotOrSpace(name[end - 1])) --end;
  return name.substr(start, end - start);
}

// Every separator a system knows: '/', '\\', and ':' of a drive
// ("C:x") or a stream ("x:evil").
bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\' || c == L':'; }

// What Windows takes for a wildcard, a pipe or a redirection: no name holds them.
bool IsReservedCharacter(wchar_t c) { return std::wstring_view(L"<>\"|?*").find(c) != std::wstring_view::npos; }

// Cut at a character boundary so that the UTF-8 form fits kMaxNameBytes.
std::wstring CutToBytes(const std::wstring& name) {
  std::size_t bytes = 0;
  std::size_t keep = 0;
  for (; keep < name.size(); ++keep) {
    bytes += ToUtf8(std::wstring_view(&name[keep], 1)).size();
    if (bytes > kMaxNameBytes) break;
  }
  return name.substr(0, keep);
}

}  // namespace

std::wstring SafeFileName(const std::wstring& name) {
  std::wstring separated = name;
  for (wchar_t& c : separated) {
    if (IsSeparator(c)) c = L'/';
  }
  std::wstring joined;
  for (const std::wstring& part : SplitList(separated, L'/')) {
    if (part.empty() || part == L"." || part == L"..") continue;
    if (!joined.empty()) joined += L'_';
    joined += part;
  }
  for (wchar_t& c : joined) {
    if (IsUnprintable(static_cast<char32_t>(c)) || IsReservedCharacter(c)) c = L'_';
  }
  // Cutting may leave white space at the end: trim after it.
  const std::wstring safe = WindowsPlainName(Trimmed(CutToBytes(Trimmed(joined))));
  return safe.empty() ? std::wstring(kFallbackFileName) : safe;
}

}  // namespace kvdl
