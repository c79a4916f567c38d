#include "ui/window_title.h"

#include "util/text.h"

namespace kvdl {

namespace {

// Line breaks, tabs and the Unicode spaces separate words; in a title each
// run of them is one blank.
bool Blank(wchar_t c) {
  return c == L' ' || (c >= L'\t' && c <= L'\r') || c == 0x85 || c == 0xA0 || (c >= 0x2000 && c <= 0x200B) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

std::wstring DisplayName(const std::wstring& name) {
  std::wstring shown;
  bool blank = false;
  for (const wchar_t c : name) {
    if (Blank(c)) {
      blank = !shown.empty();
      continue;
    }
    if (IsUnprintable(static_cast<char32_t>(c))) continue;
    if (blank) shown += L' ';
    blank = false;
    if (shown.size() >= kTitleNameLimit) break;
    shown += c;
  }
  while (!shown.empty() && shown.back() == L' ') shown.pop_back();
  return shown;
}

std::wstring MainWindowTitle(const std::wstring& applicationName, std::optional<int> percent,
                             const std::wstring& fallback) {
  std::wstring name = DisplayName(applicationName);
  if (name.empty()) name = fallback;
  if (!percent) return name;
  return std::to_wstring(*percent) + L"% \u2014 " + name;
}

}  // namespace kvdl
