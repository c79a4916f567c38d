/*
 * Pins the texts for sizes, speeds and plain numbers. FormatSize scales a byte count and shows
 * about three digits with a unit; FormatSpeed adds a suffix to the same text. The number helpers
 * must give the same result under any locale.
 */
#include "util/size_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "comma_locale.h"

namespace {

TEST(FormatSize, MatchesTheTable) {
  // A number stays in its unit up to 9999 and moves on at 10000: 9999 B, but 10000 / 1024 = 9.77
  // KB. 2^54 is 16 times 2^50, a step shown as "?". Counts are read as signed, hence -5 B, and all
  // ones gives a lone "?".
  const std::pair<std::uint64_t, const wchar_t*> cases[] = {
      {0, L"0 B"},
      {999, L"999 B"},
      {1000, L"1000 B"},
      {9999, L"9999 B"},
      {10000, L"9.77 KB"},
      {1022976, L"999 KB"},
      {1023488, L"999.5 KB"},
      {1023999, L"1000 KB"},
      {1048576, L"1024 KB"},
      {10485760, L"10 MB"},
      {1000000000, L"954 MB"},
      {1ULL << 40, L"1024 GB"},
      {1ULL << 54, L"16 ?"},
      {static_cast<std::uint64_t>(-5), L"-5 B"},
      {UINT64_MAX, L"?"},
  };
  for (const auto& [count, text] : cases) EXPECT_EQ(kvdl::FormatSize(count), text) << count;
}

TEST(FormatSpeed, AddsThePerSecondSuffix) {
  EXPECT_EQ(kvdl::FormatSpeed(524288), L"512 KB/SEC");
  EXPECT_EQ(kvdl::FormatSpeed(0), L"0 B/SEC");
  // 12345678 / 1048576 = 11.77, rounded to three digits.
  EXPECT_EQ(kvdl::FormatSpeed(12345678), L"11.8 MB/SEC");
}

TEST(ScaleSize, AllOnesIsMinusOneByteAndPrecisionCoversNaN) {
  kvdl::ScaledSize s = kvdl::ScaleSize(-1);
  // Scaling treats -1 as an ordinary number; the "?" for it comes from FormatSize.
  EXPECT_EQ(s.value, -1.0f);
  EXPECT_EQ(s.unit, L"B");
  EXPECT_EQ(kvdl::SizePrecision(999.0f), 3);
  // With three digits 999.5 would round to 1000, so values above 999 get a fourth. Comparisons
  // with NaN are false, which leaves it at three.
  EXPECT_EQ(kvdl::SizePrecision(999.5f), 4);
  EXPECT_EQ(kvdl::SizePrecision(std::nanf("")), 3);
}

TEST(NumberTexts, UseTheirPlainFormats) {
  EXPECT_EQ(kvdl::IntText(-42), L"-42");
  EXPECT_EQ(kvdl::UIntText(4294967295u), L"4294967295");
  EXPECT_EQ(kvdl::U64Text(18446744073709551615ULL), L"18446744073709551615");
  // The nearest float to 12.345 lies slightly above it, so it rounds up.
  EXPECT_EQ(kvdl::FloatText(12.345f), L"12.35");
  EXPECT_EQ(kvdl::FloatText(0.0f), L"0.00");
}

// A desktop in German sets a comma decimal mark; the texts stay as they are.
TEST(NumberTexts, IgnoreTheUsersLocale) {
  CommaLocale locale;
  if (!locale.Active()) GTEST_SKIP() << "no comma locale on this system";
  EXPECT_EQ(kvdl::FormatSize(10000), L"9.77 KB");
  EXPECT_EQ(kvdl::FormatSize(1023488), L"999.5 KB");
  EXPECT_EQ(kvdl::FormatSpeed(12345678), L"11.8 MB/SEC");
  EXPECT_EQ(kvdl::FloatText(1.5f), L"1.50");
  // Also catches digit grouping, which a locale may add to whole numbers.
  EXPECT_EQ(kvdl::U64Text(5000000000ULL), L"5000000000");
}

}  // namespace
