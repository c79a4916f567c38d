// Started with WAYLAND_DISPLAY set (and, for the test to mean anything, a
// Wayland socket name GTK would otherwise try first) and an X display.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/window_backend.h"

TEST(Windowing, ChoosesX11EvenWhenAWaylandDisplayIsNamed) {
  ASSERT_NE(std::getenv("WAYLAND_DISPLAY"), nullptr);
  ASSERT_NE(std::getenv("DISPLAY"), nullptr);
  // GDK_BACKEND from the environment would decide for us; the program must not depend on it.
  unsetenv("GDK_BACKEND");
  ASSERT_TRUE(kvdl::platform::InitWindowing());
  EXPECT_EQ(kvdl::platform::WindowingBackendName(), "x11");
}
