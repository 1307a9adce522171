// Monitors in desk coordinates: which monitor holds a point, and each one's scale and size.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "desk/win/monitors.h"

namespace velorin {
namespace {

using desk::win::Monitor;

TEST(MonitorForPoint, PicksTheContainingOrNearestMonitor) {
  const Monitor left{0, 0, 1920, 1080, 1.0};
  const Monitor right{2000, 0, 2560, 1440, 1.5};  // desk size 1707 x 960
  const Monitor below{0, 1200, 1920, 1080, 1.0};
  const std::vector<Monitor> monitors{left, right, below};
  struct Case {
    int x, y;
    Monitor expected;
  };
  const Case cases[] = {
      {100, 100, left},     {1919, 1079, left},  {1920, 500, left},    // just past the right edge, 1 from left
      {1990, 500, right},   {3706, 959, right},  {3706, 960, right},   // inside, then just below the desk rect
      {-500, 100, left},    {100, 1150, below},  {100, 1130, left},    // between left and below: the closer
      {1960, 500, right},                                             // 41 from left, 40 from right
  };
  for (const auto& c : cases) EXPECT_EQ(desk::win::nearest_monitor(monitors, c.x, c.y), c.expected) << c.x << "," << c.y;
}

TEST(MonitorForPoint, TiesGoToTheEarlierMonitorAndEmptyListsToTheFallback) {
  const Monitor a{0, 0, 100, 100, 1.0};
  const Monitor b{201, 0, 100, 100, 1.0};
  // x = 150 is 51 pixels from each desk rectangle.
  EXPECT_EQ(desk::win::nearest_monitor({a, b}, 150, 50), a);
  EXPECT_EQ(desk::win::nearest_monitor({b, a}, 150, 50), b);
  EXPECT_EQ(desk::win::nearest_monitor({}, 5, 5), (Monitor{0, 0, 1920, 1080, 1.0}));
}

TEST(MonitorGeometry, ScaleAndDeskSize) {
  const Monitor hi_dpi{0, 0, 2560, 1440, 144.0 / 96.0};
  EXPECT_EQ(hi_dpi.desk_width(), 1707);
  EXPECT_EQ(hi_dpi.desk_height(), 960);
  EXPECT_EQ(desk::win::round_saturate(2.5), 3);
  EXPECT_EQ(desk::win::round_saturate(-2.5), -3);
  EXPECT_EQ(desk::win::round_saturate(1e12), 2147483647);
  EXPECT_EQ(desk::win::round_saturate(-1e12), -2147483647 - 1);
  const Monitor second{1920, 0, 2560, 1440, 1.5};
  const auto physical = desk::win::desk_to_physical(second, 1920 + 100, 200);
  EXPECT_EQ(physical.x, 1920 + 150);
  EXPECT_EQ(physical.y, 300);
  const auto back = desk::win::physical_to_desk(second, physical.x, physical.y);
  EXPECT_EQ(back.x, 2020);
  EXPECT_EQ(back.y, 200);
}

TEST(MonitorGeometry, PhysicalLengthsRoundAndStayWithinAWindowsReach) {
  const std::pair<double, std::uint32_t> cases[] = {
      {28.5, 29u}, {28.49, 28u}, {0.4, 0u}, {0.0, 0u}, {-5.0, 0u}, {std::nan(""), 0u}, {1e12, 2147483647u},
  };
  for (const auto& [value, length] : cases) EXPECT_EQ(desk::win::physical_length(value), length) << value;
}

}  // namespace
}  // namespace velorin
