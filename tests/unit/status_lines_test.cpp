// The download page's status lines, character for character.
#include "ui/status_lines.h"

#include <gtest/gtest.h>

#include "comma_locale.h"

namespace {

constexpr std::uint64_t kMiB = 1024ull * 1024;

TEST(StatusLines, FormatsAsTheProgressTickDrawsThem) {
  struct Case {
    const char* what;
    std::wstring line;
    std::wstring want;
  };
  // Percentages are rounded to one decimal, so 42.37 becomes 42.4. 4096 MB is not turned into
  // gigabytes. A total of UINT64_MAX stands for unknown and prints as a question mark.
  const Case cases[] = {
      {"checking", kvdl::CheckingStatusLine(42.37f, 1536 * kMiB), L"Checking Files...42.4% [1536 MB]"},
      {"downloading", kvdl::DownloadingStatusLine(1536 * kMiB, 4096 * kMiB, 26.14f, 512 * 1024),
       L"1536 MB  out of 4096 MB  at (26.1%) 512 KB"},
      {"unknown total", kvdl::DownloadingStatusLine(0, UINT64_MAX, 0.0f, 0), L"0 B  out of ?  at (0.0%) 0 B"},
      {"count of all ones", kvdl::ScaledCountText(-1), L"-1 B"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.line, c.want) << c.what;
}

// A desktop in German sets a comma decimal mark; the lines keep their points.
TEST(StatusLines, IgnoreTheUsersLocale) {
  CommaLocale locale;
  if (!locale.Active()) GTEST_SKIP() << "no comma locale on this system";
  // Sizes below 1000 units show three significant digits: 10000 / 1024 = 9.766 becomes 9.77, and
  // 15000 / 1024 = 14.65 becomes 14.6. A formatter that followed the locale would print commas
  // here.
  EXPECT_EQ(kvdl::CheckingStatusLine(42.37f, 10000), L"Checking Files...42.4% [9.77 KB]");
  EXPECT_EQ(kvdl::DownloadingStatusLine(10000, 4096 * kMiB, 26.14f, 15000),
            L"9.77 KB  out of 4096 MB  at (26.1%) 14.6 KB");
}

}  // namespace
