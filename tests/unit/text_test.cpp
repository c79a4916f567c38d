/*
 * Checks the text helpers on awkward input: number reading that yields 0 or a limit instead of an
 * error, list splitting, and conversion between UTF-8 and wide text.
 */
#include "util/text.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(LenientInt, ReadsLikeTheCLibrary) {
  const std::pair<const wchar_t*, long long> cases[] = {
      {L"42", 42},     {L"  \t-17px", -17}, {L"+8", 8},        {L"None", 0},
      {L"", 0},        {L"-", 0},           {L"12:34", 12},    {L"3.9", 3},
      {L"99999999999999999999999", LLONG_MAX},                 {L"-99999999999999999999999", LLONG_MIN},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(kvdl::LenientInt(text), value) << kvdl::ToUtf8(text);
  EXPECT_EQ(kvdl::LenientInt32(L"5000000000"), INT_MAX);
  EXPECT_EQ(kvdl::LenientInt32(L"-5000000000"), INT_MIN);
}

TEST(SplitList, KeepsEmptyFields) {
  // Three separators make four fields, so the last one is empty. An empty text still gives one
  // field.
  EXPECT_EQ(kvdl::SplitList(L"a||b|", L'|'), (std::vector<std::wstring>{L"a", L"", L"b", L""}));
  EXPECT_EQ(kvdl::SplitList(L"", L':'), (std::vector<std::wstring>{L""}));
}

TEST(Utf8, RoundTripsAndReplacesInvalidBytes) {
  const std::wstring text = L"Gr\u00fc\u00dfe \u4e16\u754c \U0001F600";
  EXPECT_EQ(kvdl::FromUtf8(kvdl::ToUtf8(text)), text);
  // 0xFF cannot occur in UTF-8, and 0xC3 at the end lacks its second byte; each becomes one
  // U+FFFD.
  EXPECT_EQ(kvdl::FromUtf8("a\xff" "b\xc3"), L"a\uFFFDb\uFFFD");
  EXPECT_EQ(kvdl::WidenBytes("\x80\xff"), (std::wstring{wchar_t(0x80), wchar_t(0xff)}));
}

}  // namespace
