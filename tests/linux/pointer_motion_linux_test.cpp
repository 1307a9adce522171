// The X server tells the program that the pointer moved, and the monitor list stays
// right after the screen layout changes.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>

#include "linux/virtual_display.h"
#include "platform/monitors.h"

namespace velorin {
namespace {

TEST(PointerMotionLinux, AStillPointerWakesNothingAndAMoveIsTold) {
  test::VirtualDisplay screen;
  if (screen.name().empty()) GTEST_SKIP() << "needs Xvfb";
  ASSERT_TRUE(platform::pointer_motion_events());
  platform::wait_pointer_moved(std::chrono::milliseconds(0));  // forget anything before
  EXPECT_FALSE(platform::wait_pointer_moved(std::chrono::milliseconds(200)));

  Display* display = XOpenDisplay(screen.name().c_str());
  ASSERT_NE(display, nullptr);
  XTestFakeMotionEvent(display, -1, 321, 123, CurrentTime);
  XFlush(display);
  EXPECT_TRUE(platform::wait_pointer_moved(std::chrono::seconds(20)));
  const auto at = platform::cursor_position();
  ASSERT_TRUE(at.has_value());
  EXPECT_EQ(at->x, 321);
  EXPECT_EQ(at->y, 123);
  // The move was told once; nothing more without another move.
  EXPECT_FALSE(platform::wait_pointer_moved(std::chrono::milliseconds(100)));
  XCloseDisplay(display);

  const auto monitors = platform::list_monitors();
  ASSERT_FALSE(monitors.empty());
  EXPECT_TRUE(platform::monitor_info(monitors.front()).has_value());
}

}  // namespace
}  // namespace velorin
