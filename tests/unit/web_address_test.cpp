/*
 * Runs fixed inputs through the address checks, which must agree except on the empty page, and
 * through the escaping that keeps logged text on one line.
 */
#include "util/web_address.h"

#include <gtest/gtest.h>

#include <string>

#include "util/log_text.h"

namespace {

TEST(IsWebAddress, AcceptsHttpAndHttpsOnly) {
  struct Case {
    std::string address;
    bool accepted;
  } cases[] = {
      {"http://127.0.0.1:8080/help.html", true},
      {"https://example.invalid/terms?a=b&c=d", true},
      {"HTTPS://Example.invalid/", true},
      {"http://host/with space", true},
      {"--renderer-cmd-prefix=touch /tmp/x", false},
      {"-new-window", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"steam://run/1", false},
      {"ftp://host/file", false},
      {"None", false},
      {"", false},
      {"http://", false},
      {"http:///etc/passwd", false},
      {"http:/host", false},
      {" http://host/", false},
      {"http://host/\n--flag", false},
      {"http://host/\xe2\x80\xae" "exe.txt", false},  // U+202E: the address would read backwards
      {"http://host/\xe2\x81\xa6x", false},         // U+2066
      {"http://host/caf\xc3\xa9", true},
      {std::string("http://host/\0x", 14), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kvdl::IsWebAddress(c.address), c.accepted) << c.address;
    // The banner shows the same addresses, and the empty page frames start from.
    EXPECT_EQ(kvdl::IsBannerAddress(c.address), c.accepted) << c.address;
  }
  // Only the banner check takes this one; other about: and res: addresses stay refused.
  EXPECT_TRUE(kvdl::IsBannerAddress("about:blank"));
  EXPECT_FALSE(kvdl::IsBannerAddress("about:config"));
  EXPECT_FALSE(kvdl::IsBannerAddress("res://ieframe.dll/navcancl.htm"));
}

TEST(LogSafeText, OneLineEscapedAndCut) {
  EXPECT_EQ(kvdl::LogSafeText("ok\r\nkvdl: forged\n", 100), "ok\\r\\nkvdl: forged\\n");
  EXPECT_EQ(kvdl::LogSafeText("\x1b[2J\x7f\xc3\xa9", 100), "\\x1B[2J\\x7F\xc3\xa9");
  // The literals are split so that b is not read as another hex digit. C2 85 is valid UTF-8 for
  // the control U+0085, while FF is a stray byte; both come out as \x escapes.
  EXPECT_EQ(kvdl::LogSafeText("a\xe2\x80\xae" "b\xe2\x81\xa6\xc2\x85\xff", 100), "a\\u202Eb\\u2066\\x85\\xFF");
  // Cut at a character, never inside one.
  EXPECT_EQ(kvdl::LogSafeText("ab\xc3\xa9", 3), "ab...");
  // The limit counts bytes of text and the dots come on top, so 600 bytes become 515; exactly 512
  // stay uncut.
  EXPECT_EQ(kvdl::LogSafeText(std::string(600, 'a'), 512), std::string(512, 'a') + "...");
  EXPECT_EQ(kvdl::LogSafeText(std::string(512, 'a'), 512), std::string(512, 'a'));
}

}  // namespace
