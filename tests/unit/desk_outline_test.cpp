#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

#include "desk/win/desk_command.h"
#include "desk/win/monitors.h"

namespace velorin {
namespace {

constexpr std::int32_t kMax = INT_MAX;
constexpr std::int32_t kMin = INT_MIN;

// The outline's rectangle is whatever the model wrote: its centre must not wrap around
// and pick a monitor on the other side of the desk.
TEST(DeskOutline, CentreOfAnyRectangleStaysWithinThirtyTwoBits) {
  const struct {
    std::int32_t x, y, w, h;
    std::int32_t cx, cy;
  } cases[] = {
      {100, 200, 50, 21, 125, 210},
      {-7, -7, -3, -3, -8, -8},  // halves cut toward zero
      {kMax, kMax, kMax, kMax, kMax, kMax},
      {kMax, kMax, 2, 3, kMax, kMax},
      {kMin, kMin, kMin, kMin, kMin, kMin},
      {kMin, kMin, -2, -3, kMin, kMin},
      {kMax, kMin, kMin, kMax, kMax - 1073741824, kMin + 1073741823},
      {0, 0, kMax, kMin, 1073741823, -1073741824},
      {2000000000, -2000000000, 2000000000, -2000000000, kMax, kMin},
  };
  for (const auto& c : cases) {
    const auto centre = desk::win::outline_centre(c.x, c.y, c.w, c.h);
    EXPECT_EQ(centre.x, c.cx) << c.x << " + " << c.w << " / 2";
    EXPECT_EQ(centre.y, c.cy) << c.y << " + " << c.h << " / 2";
  }
}

// The whole path of the loop for an outline: the monitor under the centre, the part on
// it, the window's physical size and place. Whatever the numbers, the window lies on the
// monitor picked (plus the 6-unit margin).
TEST(DeskOutline, ExtremeRectanglesEndOnTheMonitorNearestTheirCentre) {
  const std::vector<desk::win::Monitor> monitors = {{0, 0, 1920, 1080, 1.0}, {1920, 0, 2560, 1440, 1.5}};
  const struct {
    std::int32_t x, y, w, h;
    std::size_t monitor;
  } cases[] = {
      {kMax, kMax, kMax, kMax, 1},  // far right and below: the right-hand monitor
      {kMax, 0, kMax, 0, 1},
      {kMin, kMin, kMin, kMin, 0},  // far left and above: the left-hand one
      {1900, 10, kMax, 10, 1},      // a huge width from the first monitor's edge
      {kMin, 10, kMax, 10, 0},
      {kMax, 10, kMin, 10, 1},
      {100, 100, 20, 20, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h);
    const auto centre = desk::win::outline_centre(c.x, c.y, c.w, c.h);
    const auto monitor = desk::win::nearest_monitor(monitors, centre.x, centre.y);
    EXPECT_EQ(monitor, monitors[c.monitor]);
    const auto kept = desk::win::clamp_to_monitor(monitor, {c.x, c.y, c.w, c.h});
    const auto window = desk::win::outline_geometry(monitor, kept.x, kept.y, kept.w, kept.h);
    const double margin = 6 * monitor.scale;
    EXPECT_GE(window.x, monitor.left - margin - 1);
    EXPECT_GE(window.y, monitor.top - margin - 1);
    EXPECT_LE(window.x + static_cast<double>(window.width), monitor.left + monitor.width + margin + 1);
    EXPECT_LE(window.y + static_cast<double>(window.height), monitor.top + monitor.height + margin + 1);
  }
}

}  // namespace
}  // namespace velorin
