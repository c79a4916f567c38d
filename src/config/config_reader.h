#pragma once
// Stateless lookup of one value in a sectioned key/value document.
#include <string>
#include <vector>

namespace kvdl {

// Sets `value` to the value of `key` in the first section whose header
// starts with `section`, or to `defaultValue` when there is none.
void GetConfigValue(const std::wstring& defaultValue, const std::wstring& section,
                    const std::wstring& key, std::wstring& value, std::wstring document);

// Appends the document's non-empty trimmed lines to `lines`. CR ends a line;
// LF is dropped wherever it stands.
void SplitConfigLines(const std::wstring& document, std::vector<std::wstring>& lines);

}  // namespace kvdl
