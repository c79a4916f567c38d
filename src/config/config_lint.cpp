#include "config/config_lint.h"

#include <map>
#include <set>

#include "config/config_reader.h"
#include "util/text.h"

namespace kvdl {

namespace {

// LintConfig returns at most this many warnings plus one closing note, so 101 entries, not
// counting on the page's length.
constexpr size_t kMaxWarnings = 100;

// Sections the document may carry that the program reads into nothing.
const std::map<std::wstring, std::set<std::wstring>>& IgnoredSections() {
  static const std::map<std::wstring, std::set<std::wstring>> ignored = {
      {L"TransparentColor", {L"r", L"g", L"b"}},
      {L"isActive", {L"status"}},
      {L"timePos", {L"pos"}},
      // The operator's signature (util/page_signature.h): checked as bytes
      // before the page is read.
      {L"signature", {L"page", L"issued", L"expires", L"value"}},
  };
  return ignored;
}

std::map<std::wstring, std::set<std::wstring>> Vocabulary() {
  std::map<std::wstring, std::set<std::wstring>> vocabulary = IgnoredSections();
  // The record only drives ForEachConfigField; its values are never looked at.
  DownloaderConfig config;
  ForEachConfigField(config, [&](const wchar_t* section, const wchar_t* key, const wchar_t*,
                                 std::wstring&) { vocabulary[section].insert(key); });
  return vocabulary;
}

bool StartsWith(const std::wstring& text, const std::wstring& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Folds A to Z alone, so other letters must still match exactly and the result does not depend on
// the locale.
std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) {
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  }
  return text;
}

// A known name that differs from `name` only in case, if any.
std::wstring CaseTwin(const std::wstring& name, const std::set<std::wstring>& known) {
  for (const std::wstring& k : known) {
    if (k != name && Lower(k) == Lower(name)) return k;
  }
  return {};
}

void LintHeader(const std::wstring& line,
                const std::map<std::wstring, std::set<std::wstring>>& vocabulary,
                std::vector<std::wstring>& warnings, std::wstring& current) {
  // The caller has seen the "[", so substr(1) is in range. "[ nextPos ] x" gives "nextPos";
  // without a "]" the whole rest of the line is the name.
  std::wstring name = TrimWide(line.substr(1));
  if (size_t close = name.find(L']'); close != std::wstring::npos) name = TrimWide(name.substr(0, close));
  current = name;
  if (vocabulary.count(name) != 0) return;
  // GetConfigValues matches headers by prefix, so [nextPosition] opens nextPos. Exact names have
  // already returned above.
  for (const auto& [section, keys] : vocabulary) {
    if (StartsWith(name, section)) {
      warnings.push_back(L"header [" + name + L"] opens section " + section +
                         L" only by prefix: the program reads it as " + section);
      // The keys below are then checked against the section the reader opens, and a later
      // [nextPos] counts as a repeat.
      current = section;
      return;
    }
  }
  std::set<std::wstring> sections;
  for (const auto& entry : vocabulary) sections.insert(entry.first);
  std::wstring twin = CaseTwin(name, sections);
  warnings.push_back(L"unknown section [" + name + L"]" +
                     (twin.empty() ? L"" : L" (names are case-sensitive: did you mean " + twin + L"?)"));
}

void LintKey(const std::wstring& line, const std::map<std::wstring, std::set<std::wstring>>& vocabulary,
             const std::wstring& current, std::vector<std::wstring>& warnings) {
  size_t eq = line.find(L'=');
  if (eq == std::wstring::npos) {
    warnings.push_back(L"line \"" + line + L"\" in section " + current + L" is not key=value and is ignored");
    return;
  }
  std::wstring key = TrimWide(line.substr(0, eq));
  auto section = vocabulary.find(current);
  // Keys under an unknown section pass without a word, since its header has already drawn a
  // warning.
  if (section == vocabulary.end() || section->second.count(key) != 0) return;
  std::wstring twin = CaseTwin(key, section->second);
  warnings.push_back(L"unknown key " + key + L" in section " + current +
                     (twin.empty() ? L"" : L" (names are case-sensitive: did you mean " + twin + L"?)"));
}

}  // namespace

std::vector<ConfigFieldReport> DescribeConfig(const std::wstring& document) {
  // A CR can never be part of a value, so it marks "not found" unambiguously.
  static const std::wstring kMissing = L"\r";
  DownloaderConfig config;
  std::vector<ConfigQuery> queries;
  std::vector<const wchar_t*> defaults;
  ForEachConfigField(config, [&](const wchar_t* section, const wchar_t* key, const wchar_t* defaultValue,
                                 std::wstring& field) {
    // The marker survives only if the lookup finds nothing. A key set to an empty value, or to the
    // very text of its default, therefore still counts as set.
    field = kMissing;
    queries.push_back({section, key, &field});
    defaults.push_back(defaultValue);
  });
  GetConfigValues(document, queries);
  std::vector<ConfigFieldReport> fields;
  // Both vectors were filled by the same calls, so index i means the same field in each.
  for (size_t i = 0; i < queries.size(); ++i) {
    const bool isDefault = *queries[i].value == kMissing;
    fields.push_back({std::wstring(queries[i].section), std::wstring(queries[i].key),
                      isDefault ? std::wstring(defaults[i]) : *queries[i].value, isDefault});
  }
  return fields;
}

std::vector<std::wstring> LintConfig(const std::wstring& document) {
  std::vector<std::wstring> warnings;
  if (document.find(L'\n') != std::wstring::npos && document.find(L'\r') == std::wstring::npos) {
    warnings.push_back(
        L"line ends are LF only: the program needs CR LF (or CR) and reads this document as one "
        L"single line, so every setting takes its default");
    // Going on would only add noise, because the walk splits at CR and would see the page as one
    // line. A single CR anywhere is enough to get past this check.
    return warnings;
  }
  const auto vocabulary = Vocabulary();
  std::wstring current;
  std::set<std::wstring> seenSections;
  bool truncated = false;
  ForEachConfigLine(document, [&](std::wstring_view view) {
    // ForEachConfigLine never passes an empty line, so view[0] exists. The reader skips the same
    // two kinds of line.
    if (view[0] == L'#' || view[0] == L',') return true;
    // A junk page can warrant a warning per line; an operator needs the
    // first few, so the walk ends once there are more than those.
    if (warnings.size() > kMaxWarnings) {
      truncated = true;
      return false;
    }
    const std::wstring line(view);
    if (line[0] == L'[') {
      LintHeader(line, vocabulary, warnings, current);
      if (!current.empty() && !seenSections.insert(current).second) {
        warnings.push_back(L"section " + current + L" opens again: only its first occurrence is read");
      }
    } else if (current.empty()) {
      warnings.push_back(L"line \"" + line + L"\" stands before any section and is never read");
    } else {
      LintKey(line, vocabulary, current, warnings);
    }
    return true;
  });
  // The test in the walk runs before a line is checked, so the last line can overshoot unnoticed:
  // 100 warnings and a header that adds two make 102, cut here to 100. Exactly 100 warnings get no
  // closing note.
  if (warnings.size() > kMaxWarnings) {
    truncated = true;
    warnings.resize(kMaxWarnings);
  }
  if (truncated) warnings.push_back(L"more warnings not shown (the first " + std::to_wstring(kMaxWarnings) + L" are)");
  return warnings;
}

}  // namespace kvdl
