/*
 * Judges a name by its part before the first dot, ignoring ASCII case. The renaming runs the same
 * device check on its half-finished result, so both agree on where the device part ends.
 */
#include "util/reserved_names.h"

#include <array>

namespace kvdl {

namespace {

wchar_t Upper(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c; }

// Windows takes the superscript digits as COM and LPT numbers too.
bool IsPortDigit(wchar_t c) { return (c >= L'0' && c <= L'9') || c == L'\u00b9' || c == L'\u00b2' || c == L'\u00b3'; }

// The part before the first dot, without the spaces Windows ignores before it.
std::wstring_view DevicePart(std::wstring_view element) {
  std::wstring_view base = element.substr(0, element.find(L'.'));
  while (!base.empty() && base.back() == L' ') base.remove_suffix(1);
  return base;
}

// `upper` must already be in capitals, as only `text` is folded.
bool EqualsUpper(std::wstring_view text, std::wstring_view upper) {
  if (text.size() != upper.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (Upper(text[i]) != upper[i]) return false;
  return true;
}

}  // namespace

bool IsWindowsDeviceName(std::wstring_view element) {
  const std::wstring_view base = DevicePart(element);
  constexpr std::array<std::wstring_view, 6> kDevices = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
  for (const std::wstring_view device : kDevices)
    if (EqualsUpper(base, device)) return true;
  // The length test comes first, so base[3] exists; "COM10" has five characters and is no device.
  return base.size() == 4 && (EqualsUpper(base.substr(0, 3), L"COM") || EqualsUpper(base.substr(0, 3), L"LPT")) &&
         IsPortDigit(base[3]);
}

std::wstring WindowsPlainName(std::wstring_view element) {
  std::wstring plain(element);
  // Runs before the device check: "CON." becomes "CON_", which is no device any more and gets no
  // second '_'.
  for (std::size_t end = plain.size(); end > 0 && (plain[end - 1] == L'.' || plain[end - 1] == L' '); --end)
    plain[end - 1] = L'_';
  // The '_' goes right after the device letters, before any spaces: "NUL .log" becomes "NUL_
  // .log".
  if (IsWindowsDeviceName(plain)) plain.insert(DevicePart(plain).size(), 1, L'_');
  return plain;
}

}  // namespace kvdl
