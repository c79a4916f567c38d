/*
 * Reads or writes one INI value by loading the whole file as a list of lines. Both public
 * functions use the same helpers to recognise headers, entries and matching names, so a written
 * key is found again under the same rules. Reading stops at the first match; writing edits the
 * list in memory and puts the joined text back through AtomicFile, where Commit follows only a
 * successful Write.
 */
#include "platform/ini_file.h"

#include <sstream>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/read_only_file.h"
#include "util/text.h"

namespace kvdl::platform {

namespace {

// Folds A to Z only, whatever the locale; other letters must match exactly.
std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) {
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  }
  return text;
}

bool SameName(const std::wstring& a, const std::wstring& b) { return Lower(a) == Lower(b); }

std::vector<std::wstring> ReadLines(const std::wstring& path, bool& exists) {
  const ReadOnlyFile file = ReadOnlyFile::Open(kvdl::ToUtf8(path));
  exists = file.IsOpen();
  std::string bytes;
  char piece[16384];
  // The size of what has been gathered is also the offset of the next read.
  for (long long got = 0; (got = file.ReadAt(piece, sizeof piece, static_cast<long long>(bytes.size()))) > 0;)
    bytes.append(piece, static_cast<std::size_t>(got));
  std::istringstream in(bytes);
  std::vector<std::wstring> lines;
  std::string line;
  while (std::getline(in, line)) {
    // getline removes only the LF, so the CR of a CRLF ending goes here; otherwise writing would
    // double it.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(kvdl::FromUtf8(line));
  }
  return lines;
}

// A "[name]" header gives its trimmed name; anything else gives false.
bool HeaderName(const std::wstring& line, std::wstring& name) {
  std::wstring t = kvdl::TrimWide(line);
  if (t.size() < 2 || t.front() != L'[') return false;
  // Text after the bracket is ignored: "[Main] x" gives "Main".
  size_t close = t.find(L']');
  if (close == std::wstring::npos) return false;
  name = kvdl::TrimWide(t.substr(1, close - 1));
  return true;
}

// A "key=value" line gives its trimmed key and value.
bool KeyValue(const std::wstring& line, std::wstring& key, std::wstring& value) {
  // The first '=' splits the line: "a=b=c" gives key "a" and value "b=c".
  size_t eq = line.find(L'=');
  if (eq == std::wstring::npos) return false;
  key = kvdl::TrimWide(line.substr(0, eq));
  value = kvdl::TrimWide(line.substr(eq + 1));
  return !key.empty();
}

std::wstring Unquote(const std::wstring& value) {
  // The size test keeps a lone quote character from counting as both ends.
  if (value.size() >= 2 && (value.front() == L'"' || value.front() == L'\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

}  // namespace

std::wstring ReadProfileString(const std::wstring& path, const std::wstring& section,
                               const std::wstring& key, const std::wstring& defaultValue,
                               size_t maxLength) {
  bool exists = false;
  std::wstring found = defaultValue;
  bool inSection = false;
  for (const std::wstring& line : ReadLines(path, exists)) {
    std::wstring name, k, v;
    if (HeaderName(line, name)) {
      // A later header can switch this on again, so a section that appears twice is searched in
      // both places.
      inSection = SameName(name, section);
    } else if (inSection && KeyValue(line, k, v) && SameName(k, key)) {
      found = Unquote(v);
      break;
    }
  }
  // Handled apart because maxLength - 1 would wrap for 0; a maxLength of 5 leaves up to 4
  // characters.
  if (maxLength == 0) return L"";
  if (found.size() > maxLength - 1) found.resize(maxLength - 1);
  return found;
}

bool WriteProfileString(const std::wstring& path, const std::wstring& section,
                        const std::wstring& key, const std::wstring& value) {
  bool exists = false;
  std::vector<std::wstring> lines = ReadLines(path, exists);

  // Find the section and, inside it, the key; remember where the section ends.
  long sectionLine = -1;
  long keyLine = -1;
  size_t sectionEnd = lines.size();
  for (size_t i = 0; i < lines.size(); ++i) {
    std::wstring name, k, v;
    if (HeaderName(lines[i], name)) {
      // Any header after the section's own ends it, so only the first section of that name is
      // edited.
      if (sectionLine >= 0) {
        sectionEnd = i;
        break;
      }
      if (SameName(name, section)) sectionLine = static_cast<long>(i);
    } else if (sectionLine >= 0 && keyLine < 0 && KeyValue(lines[i], k, v) && SameName(k, key)) {
      keyLine = static_cast<long>(i);
    }
  }
  const std::wstring entry = key + L"=" + value;
  if (keyLine >= 0) {
    // The whole line is replaced, so the old spacing, quotes and spelling of the key go with it.
    lines[static_cast<size_t>(keyLine)] = entry;
  } else if (sectionLine >= 0) {
    // Insert after the section's last non-blank line.
    size_t at = sectionEnd;
    while (at > static_cast<size_t>(sectionLine) + 1 && kvdl::TrimWide(lines[at - 1]).empty()) --at;
    // With the header at 3, a key at 4, a blank at 5 and the next header at 6, the entry goes in
    // at 5, keeping the blank line between the sections.
    lines.insert(lines.begin() + static_cast<long>(at), entry);
  } else {
    lines.push_back(L"[" + section + L"]");
    lines.push_back(entry);
  }

  std::string text;
  for (const std::wstring& line : lines) text += kvdl::ToUtf8(line) + "\r\n";

  AtomicFile file(kvdl::ToUtf8(path));
  return file.Write(text.data(), text.size()) && file.Commit();
}

}  // namespace kvdl::platform
