#include "util/safe_name.h"

#include <cwctype>

#include "util/text.h"

namespace kvdl {

namespace {

constexpr std::size_t kMaxNameBytes = 200;

// Drops what would make the name hidden, special or oddly spaced.
std::wstring Trimmed(std::wstring name) {
  std::size_t start = 0;
  while (start < name.size() && (name[start] == L'.' || std::iswspace(name[start]))) ++start;
  std::size_t end = name.size();
  while (end > start && std::iswspace(name[end - 1])) --end;
  return name.substr(start, end - start);
}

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
  std::wstring joined;
  for (const std::wstring& part : SplitList(name, L'/')) {
    if (part.empty() || part == L"." || part == L"..") continue;
    if (!joined.empty()) joined += L'_';
    joined += part;
  }
  for (wchar_t& c : joined) {
    if (IsUnprintable(static_cast<char32_t>(c))) c = L'_';
  }
  // Cutting may leave white space at the end: trim after it.
  const std::wstring safe = Trimmed(CutToBytes(Trimmed(joined)));
  return safe.empty() ? std::wstring(kFallbackFileName) : safe;
}

}  // namespace kvdl
