#pragma once
// Lookup of values in a sectioned key/value document. Every lookup reads
// the document once, however many values it asks for, so reading stays
// linear in the document's size.
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kvdl {

// One wanted value: `*value` holds the default before the lookup and the
// value found, if any, after it.
struct ConfigQuery {
  std::wstring_view section;
  std::wstring_view key;
  std::wstring* value;
};

// Answers every query in one pass over the document. A query is answered
// from the first section whose header starts with its section name; the
// first line there that is the key followed by "=" wins. Queries with an
// empty section or key keep their default.
void GetConfigValues(std::wstring_view document, std::span<ConfigQuery> queries);

// Sets `value` to the value of `key` in the first section whose header
// starts with `section`, or to `defaultValue` when there is none.
void GetConfigValue(const std::wstring& defaultValue, const std::wstring& section,
                    const std::wstring& key, std::wstring& value, std::wstring document);

// Calls `line` with each non-empty trimmed line in document order; CR ends
// a line, LF is dropped wherever it stands. The view is valid during the
// call only. Returning false stops the walk.
void ForEachConfigLine(std::wstring_view document, const std::function<bool(std::wstring_view)>& line);

// Appends the document's non-empty trimmed lines to `lines`.
void SplitConfigLines(const std::wstring& document, std::vector<std::wstring>& lines);

}  // namespace kvdl
