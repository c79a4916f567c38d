/*
 * Checks where the main window is placed on a screen and which address the settings page is loaded
 * from.
 */
#include "app/window_placement.h"

#include <gtest/gtest.h>

#include "app/config_url.h"
#include "environment.h"
#include "util/text.h"

namespace {

TEST(PlaceMainWindow, CentresTheTemplateSizeAndAppliesTheConfiguredSize) {
  auto p = kvdl::PlaceMainWindow(1280, 1024, 580, 248);
  EXPECT_EQ(p.left, 400);  // (1280 - 480) / 2: not (1280 - 580) / 2
  EXPECT_EQ(p.top, 349);   // (1024 - 325) / 2 truncated
  EXPECT_EQ(p.width, 580);
  EXPECT_EQ(p.height, 248);
  // (401 - 480) / 2 is -39.5 and becomes -39; a division that rounds down would give -40. The
  // configured size of 0 has no influence on the position.
  auto small = kvdl::PlaceMainWindow(401, 300, 0, 0);
  EXPECT_EQ(small.left, -39);  // truncated toward zero
  EXPECT_EQ(small.top, -12);
}

TEST(ConfigPageUrl, IsBuiltInUnlessTheEnvironmentReplacesIt) {
  // A value inherited from the shell running the tests would hide the built-in address, so it is
  // removed first.
  kvdl::testing::SetEnvironment("KVDL_CONFIG_URL", std::nullopt);
  EXPECT_EQ(kvdl::ToUtf8(kvdl::ConfigPageUrl()), "http://" KVDL_CONFIG_HOST ":8080/ztConfig.aspx");
  kvdl::testing::SetEnvironment("KVDL_CONFIG_URL", "http://127.0.0.1:9/x");
  EXPECT_EQ(kvdl::ConfigPageUrl(), L"http://127.0.0.1:9/x");
  kvdl::testing::SetEnvironment("KVDL_CONFIG_URL", std::nullopt);
}

}  // namespace
