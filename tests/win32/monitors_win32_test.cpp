// The monitor list is read from the system at every call, never kept.
#include <gtest/gtest.h>

#include <windows.h>

#include "platform/monitors.h"

namespace velorin {
namespace {

// The list as the system gives it now, in the same order.
std::vector<RECT> live_rectangles() {
  std::vector<RECT> rects;
  EnumDisplayMonitors(
      nullptr, nullptr,
      [](HMONITOR monitor, HDC, LPRECT, LPARAM data) -> BOOL {
        MONITORINFO info{};
        info.cbSize = sizeof info;
        if (GetMonitorInfoW(monitor, &info)) reinterpret_cast<std::vector<RECT>*>(data)->push_back(info.rcMonitor);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&rects));
  return rects;
}

void expect_same_as_system() {
  const auto handles = platform::list_monitors();
  const auto live = live_rectangles();
  ASSERT_EQ(handles.size(), live.size());
  for (std::size_t i = 0; i < handles.size(); ++i) {
    const auto info = platform::monitor_info(handles[i]);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->left, live[i].left);
    EXPECT_EQ(info->top, live[i].top);
    EXPECT_EQ(info->right, live[i].right);
    EXPECT_EQ(info->bottom, live[i].bottom);
  }
}

TEST(MonitorsWin32, EveryCallReadsTheSystemAfresh) {
  expect_same_as_system();
  // A handle the system does not know gives nothing, rather than a kept record.
  EXPECT_FALSE(platform::monitor_info(static_cast<platform::MonitorHandle>(0x7ffe1234)).has_value());
  expect_same_as_system();
}

}  // namespace
}  // namespace velorin
