#include "config/config_reader.h"

#include <cwctype>

#include "util/text.h"

namespace kvdl {

namespace {

bool StartsWith(const std::wstring& text, const std::wstring& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

std::wstring TrimLeft(const std::wstring& text) {
  size_t i = 0;
  while (i < text.size() && std::iswspace(static_cast<wint_t>(text[i]))) ++i;
  return text.substr(i);
}

}  // namespace

void SplitConfigLines(const std::wstring& document, std::vector<std::wstring>& lines) {
  std::wstring current;
  for (wchar_t c : document) {
    if (c == L'\r') {
      if (!current.empty()) {
        std::wstring trimmed = TrimWide(current);
        if (!trimmed.empty()) lines.push_back(std::move(trimmed));
      }
      current.clear();
    } else if (c != L'\n') {
      current += c;
    }
  }
  std::wstring trimmed = TrimWide(current);
  if (!trimmed.empty()) lines.push_back(std::move(trimmed));
}

void GetConfigValue(const std::wstring& defaultValue, const std::wstring& section,
                    const std::wstring& key, std::wstring& value, std::wstring document) {
  value = defaultValue;
  if (section.empty() || key.empty()) return;

  std::vector<std::wstring> lines;
  SplitConfigLines(document, lines);

  bool inSection = false;
  for (const std::wstring& raw : lines) {
    const std::wstring line = TrimWide(raw);
    if (line.empty() || line[0] == L'#' || line[0] == L',') continue;
    if (!inSection) {
      // Prefix match on purpose: deployed pages rely on headers like "[ name ]".
      if (line[0] == L'[' && StartsWith(TrimLeft(line.substr(1)), section)) inSection = true;
      continue;
    }
    if (line[0] == L'[') return;  // only the first matching section is searched
    if (!StartsWith(line, key)) continue;
    std::wstring rest = TrimLeft(line.substr(key.size()));
    if (rest.empty() || rest[0] != L'=') continue;  // "numberOfPeers=" is not "number"
    value = TrimWide(rest.substr(1));
    return;
  }
}

}  // namespace kvdl
