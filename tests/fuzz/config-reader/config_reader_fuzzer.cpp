// Fuzz target for the configuration reader: arbitrary page bytes go through
// the same path as the program's page (text up to the first zero byte,
// ParseConfig) and kvdl-config's checks. Besides crashes, hangs and memory
// errors (AddressSanitizer, UBSan) it catches wrong answers: every value
// must equal that of a plain line-by-line lookup, written here as simply as
// the document format reads.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cwctype>
#include <string>
#include <string_view>
#include <vector>

#include "config/config_lint.h"
#include "config/config_reader.h"
#include "config/downloader_setting.h"
#include "util/text.h"

namespace {

using kvdl::TrimWide;

std::wstring TrimLeft(const std::wstring& text) {
  size_t b = 0;
  while (b < text.size() && std::iswspace(static_cast<wint_t>(text[b]))) ++b;
  return text.substr(b);
}

std::vector<std::wstring> Lines(const std::wstring& document) {
  std::vector<std::wstring> lines;
  std::wstring current;
  for (wchar_t c : document) {
    if (c == L'\r') {
      if (std::wstring t = TrimWide(current); !t.empty()) lines.push_back(t);
      current.clear();
    } else if (c != L'\n') {
      current += c;
    }
  }
  if (std::wstring t = TrimWide(current); !t.empty()) lines.push_back(t);
  return lines;
}

std::wstring Reference(const std::wstring& fallback, const std::wstring& section, const std::wstring& key,
                       const std::vector<std::wstring>& lines) {
  if (section.empty() || key.empty()) return fallback;
  bool inSection = false;
  for (const std::wstring& line : lines) {
    if (line[0] == L'#' || line[0] == L',') continue;
    if (!inSection) {
      inSection = line[0] == L'[' && TrimLeft(line.substr(1)).starts_with(section);
      continue;
    }
    if (line[0] == L'[') return fallback;
    if (!line.starts_with(key)) continue;
    const std::wstring rest = TrimLeft(line.substr(key.size()));
    if (!rest.empty() && rest[0] == L'=') return TrimWide(rest.substr(1));
  }
  return fallback;
}

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::wstring document = kvdl::PageText(bytes);
  const std::vector<std::wstring> lines = Lines(document);

  kvdl::DownLoaderSetting setting;
  const auto config = setting.ParseConfig(document);
  kvdl::ForEachConfigField(*config, [&](const wchar_t* section, const wchar_t* key, const wchar_t* fallback,
                                        const std::wstring& value) {
    Check(value == Reference(fallback, section, key, lines));
  });

  // Section and key names from the input itself reach the odd cases (names
  // holding "=", blanks, brackets) that the record's names never do.
  if (document.size() >= 4) {
    const std::wstring section = document.substr(0, 2);
    const std::wstring key = document.substr(2, 2);
    std::wstring value;
    kvdl::GetConfigValue(L"\r", section, key, value, document);
    Check(value == Reference(L"\r", section, key, lines));
  }

  for (const kvdl::ConfigFieldReport& field : kvdl::DescribeConfig(document)) Check(!field.section.empty());
  kvdl::LintConfig(document);
  return 0;
}
