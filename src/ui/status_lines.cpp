/*
 * Turns byte counts, progress and folder names into the download page's status texts. Counts go
 * through ScaleSize or FormatSize first, and the scaled parts are then printed by one shared
 * formatter. The disk lines are plain concatenations and bypass it.
 */
#include "ui/status_lines.h"

#include <cwchar>

#include "util/c_locale.h"
#include "util/size_text.h"

namespace kvdl {

namespace {

template <typename... Args>
std::wstring Format(const wchar_t* format, Args... args) {
  wchar_t line[256];
  const CLocaleScope numbers;
  // swprintf returns a negative count when the text does not fit the 256 characters, so an
  // overlong line comes back empty, not cut short.
  const int n = std::swprintf(line, sizeof line / sizeof line[0], format, args...);
  return n < 0 ? std::wstring() : std::wstring(line);
}

}  // namespace

std::wstring ScaledCountText(std::int64_t count) {
  const ScaledSize s = ScaleSize(count);
  return Format(L"%.*g %ls", SizePrecision(s.value), static_cast<double>(s.value), s.unit.c_str());
}

std::wstring CheckingStatusLine(float progress, std::int64_t counted) {
  const ScaledSize s = ScaleSize(counted);
  return Format(L"Checking Files...%.1f%% [%.*g %ls]", static_cast<double>(progress), SizePrecision(s.value),
                static_cast<double>(s.value), s.unit.c_str());
}

std::wstring DownloadingStatusLine(std::uint64_t downloaded, std::uint64_t total, float progress,
                                   std::uint64_t bytesPerSecond) {
  const ScaledSize speed = ScaleSize(static_cast<std::int64_t>(bytesPerSecond));
  // The FormatSize results are temporaries that live until this whole expression ends, so their
  // c_str() pointers stay valid while Format prints them.
  return Format(L"%ls  out of %ls  at (%.1f%%) %.*g %ls", FormatSize(downloaded).c_str(), FormatSize(total).c_str(),
                static_cast<double>(progress), SizePrecision(speed.value), static_cast<double>(speed.value),
                speed.unit.c_str());
}

// Not through Format: a folder name may be longer than its line buffer.
std::wstring DiskFullStatusLine(const std::wstring& folder) { return L"Not enough disk space in " + folder; }

std::wstring DiskErrorStatusLine(const std::wstring& folder) { return L"Cannot write to " + folder; }

}  // namespace kvdl
