#include "config/config_reader.h"

#include <cwctype>

namespace kvdl {

namespace {

bool IsSpace(wchar_t c) { return std::iswspace(static_cast<wint_t>(c)) != 0; }

std::wstring_view TrimLeft(std::wstring_view text) {
  size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  return text.substr(i);
}

std::wstring_view TrimRight(std::wstring_view text) {
  size_t e = text.size();
  while (e > 0 && IsSpace(text[e - 1])) --e;
  return text.substr(0, e);
}

std::wstring_view Trim(std::wstring_view text) { return TrimRight(TrimLeft(text)); }

// The value when `line` is `key`, optional white space, "=", value.
bool MatchKey(std::wstring_view line, std::wstring_view key, std::wstring_view& value) {
  if (!line.starts_with(key)) return false;  // "numberOfPeers=" is not "number" below
  const std::wstring_view rest = TrimLeft(line.substr(key.size()));
  if (rest.empty() || rest[0] != L'=') return false;
  value = Trim(rest.substr(1));
  return true;
}

// A key without "=" and without trailing white space matches a line exactly
// when it equals the text before the line's first "=", trimmed: one
// comparison instead of a prefix test per key.
bool IsPlainKey(std::wstring_view key) {
  return key.find(L'=') == std::wstring_view::npos && !IsSpace(key.back());
}

enum class SectionState { kNotYet, kOpen, kDone };

struct Pending {
  ConfigQuery* query;
  bool plain;
  bool answered = false;
};

struct WantedSection {
  std::wstring_view name;
  SectionState state = SectionState::kNotYet;
  std::vector<Pending> queries;
  size_t unanswered = 0;
};

}  // namespace

void ForEachConfigLine(std::wstring_view document, const std::function<bool(std::wstring_view)>& line) {
  std::wstring joined;  // only for the rare line with an LF inside it
  size_t start = 0;
  while (start <= document.size()) {
    size_t end = document.find(L'\r', start);
    if (end == std::wstring_view::npos) end = document.size();
    std::wstring_view raw = document.substr(start, end - start);
    if (raw.find(L'\n') != std::wstring_view::npos) {
      joined.clear();
      for (wchar_t c : raw) {
        if (c != L'\n') joined += c;
      }
      raw = joined;
    }
    const std::wstring_view trimmed = Trim(raw);
    if (!trimmed.empty() && !line(trimmed)) return;
    start = end + 1;
  }
}

void SplitConfigLines(const std::wstring& document, std::vector<std::wstring>& lines) {
  ForEachConfigLine(document, [&](std::wstring_view line) {
    lines.emplace_back(line);
    return true;
  });
}

void GetConfigValues(std::wstring_view document, std::span<ConfigQuery> queries) {
  std::vector<WantedSection> sections;
  for (ConfigQuery& query : queries) {
    if (query.section.empty() || query.key.empty()) continue;
    WantedSection* wanted = nullptr;
    for (WantedSection& s : sections) {
      if (s.name == query.section) wanted = &s;
    }
    if (wanted == nullptr) {
      wanted = &sections.emplace_back();
      wanted->name = query.section;
    }
    wanted->queries.push_back({&query, IsPlainKey(query.key)});
    ++wanted->unanswered;
  }
  size_t open = 0;        // sections being searched now
  size_t remaining = sections.size();  // sections not yet done
  if (remaining == 0) return;

  ForEachConfigLine(document, [&](std::wstring_view line) {
    if (line[0] == L'#' || line[0] == L',') return true;
    if (line[0] == L'[') {
      // Any header ends the sections being searched: only the first
      // matching section counts. Prefix match on purpose: deployed pages
      // rely on headers like "[ name ]".
      const std::wstring_view name = TrimLeft(line.substr(1));
      for (WantedSection& s : sections) {
        if (s.state == SectionState::kOpen) {
          s.state = SectionState::kDone;
          --remaining;
        } else if (s.state == SectionState::kNotYet && name.starts_with(s.name)) {
          s.state = SectionState::kOpen;
        }
      }
      open = 0;
      for (const WantedSection& s : sections) open += s.state == SectionState::kOpen ? 1 : 0;
      return remaining > 0;
    }
    if (open == 0) return true;
    const size_t eq = line.find(L'=');
    if (eq == std::wstring_view::npos) return true;
    const std::wstring_view lineKey = TrimRight(line.substr(0, eq));
    for (WantedSection& s : sections) {
      if (s.state != SectionState::kOpen || s.unanswered == 0) continue;
      for (Pending& p : s.queries) {
        if (p.answered) continue;
        std::wstring_view value;
        if (p.plain ? (lineKey == p.query->key && MatchKey(line, p.query->key, value))
                    : MatchKey(line, p.query->key, value)) {
          p.query->value->assign(value);
          p.answered = true;
          --s.unanswered;
        }
      }
    }
    return true;
  });
}

void GetConfigValue(const std::wstring& defaultValue, const std::wstring& section,
                    const std::wstring& key, std::wstring& value, std::wstring document) {
  value = defaultValue;
  ConfigQuery query{section, key, &value};
  GetConfigValues(document, std::span<ConfigQuery>(&query, 1));
}

}  // namespace kvdl
