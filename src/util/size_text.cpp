/*
 * Divides a count by 1024 until it is at most 9999, then prints it with three or four significant
 * digits and its unit.
 */
#include "util/size_text.h"

#include <cinttypes>
#include <cstdio>

#include "util/c_locale.h"
#include "util/text.h"

namespace kvdl {

namespace {

constexpr double kThreshold = 9999.0;
constexpr double kStep = 0.0009765625;  // 1/1024

template <typename... Args>
std::wstring Printf(const char* format, Args... args) {
  char buffer[64];
  {
    const CLocaleScope numbers;
    std::snprintf(buffer, sizeof buffer, format, args...);
  }
  return WidenBytes(buffer);
}

}  // namespace

ScaledSize ScaleSize(std::int64_t count) {
  static const wchar_t* const kUnits[] = {L"B", L"KB", L"MB", L"GB"};
  double x = static_cast<double>(count);
  int steps = 0;
  // 10000 becomes 9.765625 and prints as "9.77 KB", while 9999 stays "9999 B"; a count above 9999
  // GB takes a fourth step and gets "?".
  while (x > kThreshold) {
    x *= kStep;
    ++steps;
  }
  return ScaledSize{static_cast<float>(x), steps < 4 ? kUnits[steps] : L"?"};
}

// With three digits %g would turn 1500 into 1.5e+03, so values above 999 get a fourth.
int SizePrecision(float value) { return value > 999.0f ? 4 : 3; }

std::wstring FormatSize(std::uint64_t count) {
  // Must come before the cast, which would turn this value into -1.
  if (count == UINT64_MAX) return L"?";
  ScaledSize s = ScaleSize(static_cast<std::int64_t>(count));
  return Printf("%.*g ", SizePrecision(s.value), static_cast<double>(s.value)) + s.unit;
}

std::wstring FormatSpeed(std::uint64_t bytesPerSecond) {
  ScaledSize s = ScaleSize(static_cast<std::int64_t>(bytesPerSecond));
  return Printf("%.*g ", SizePrecision(s.value), static_cast<double>(s.value)) + s.unit + L"/SEC";
}

std::wstring IntText(std::int32_t value) { return Printf("%" PRId32, value); }
std::wstring UIntText(std::uint32_t value) { return Printf("%" PRIu32, value); }
std::wstring U64Text(std::uint64_t value) { return Printf("%" PRIu64, value); }
std::wstring FloatText(float value) { return Printf("%.2f", static_cast<double>(value)); }

}  // namespace kvdl
