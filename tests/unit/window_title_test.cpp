// The main window's title from the page's applicationName: what may reach
// the panel, and the progress in front of it.
#include <gtest/gtest.h>

#include "ui/window_title.h"

namespace {

TEST(WindowTitle, ShowsThePagesNameMadeFitToDisplay) {
  const struct {
    const char* name;
    std::wstring applicationName;
    // Without a value the title is the name alone; with one, the number, a percent sign and a dash
    // come first, and that holds for the fallback too: 5 with an unprintable name gives "5% —
    // Product".
    std::optional<int> percent;
    std::wstring title;
  } cases[] = {
      {"the name as it is", L"Sky Online", std::nullopt, L"Sky Online"},
      {"the percentage in front while downloading", L"Sky Online", 42, L"42% \u2014 Sky Online"},
      {"blank runs and line breaks fold, ends trimmed", L"  Sky\r\n\tOnline\u00a0 ", std::nullopt, L"Sky Online"},
      {"controls and direction overrides dropped", L"Sky\u202e\x1b[31mOnline\u2066\x7f\u0085", std::nullopt,
       L"Sky[31mOnline"},
      {"nothing printable: the fallback", L" \u202e\t\x01 ", 5, L"5% \u2014 Product"},
      {"empty: the fallback", L"", std::nullopt, L"Product"},
      {"long names cut, without a blank at the cut", std::wstring(79, L'N') + L" tail", std::nullopt,
       std::wstring(79, L'N')},
      {"other scripts kept", L"\u5929\u7a7a Online", std::nullopt, L"\u5929\u7a7a Online"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kvdl::MainWindowTitle(c.applicationName, c.percent, L"Product"), c.title);
  }
  // 500 letters hold no blank to trim at the cut, so the result is exactly kTitleNameLimit long. A
  // name with a blank right at the cut, as in the 79-letter case, may come out shorter.
  EXPECT_EQ(kvdl::DisplayName(std::wstring(500, L'x')).size(), kvdl::kTitleNameLimit);
}

}  // namespace
