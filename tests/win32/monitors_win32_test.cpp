// The monitor list is kept until the system reports a new layout, and then read again.
#include <gtest/gtest.h>

#include <windows.h>

#include "platform/monitors.h"
#include "platform/win32/monitor_watch.h"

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

TEST(MonitorsWin32, TheKeptListIsReadAgainAfterEachReportedLayoutChange) {
  expect_same_as_system();
  const HWND watch = platform::win32::display_watch_window();
  ASSERT_NE(watch, nullptr);
  // A top-level window: the system's display broadcasts reach it (a message-only one gets none).
  EXPECT_EQ(GetAncestor(watch, GA_PARENT), GetDesktopWindow());
  EXPECT_FALSE(IsWindowVisible(watch));

  RECT suggested{0, 0, 800, 600};
  struct Case {
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
  };
  const Case cases[] = {
      {WM_DISPLAYCHANGE, 32, MAKELPARAM(1024, 768)},
      {WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested)},
  };
  for (const Case& c : cases) {
    const auto before = platform::win32::monitor_changes();
    // Sent, so the watch's thread has handled it when this returns.
    SendMessageW(watch, c.message, c.wparam, c.lparam);
    EXPECT_EQ(platform::win32::monitor_changes(), before + 1) << c.message;
    expect_same_as_system();
  }
}

}  // namespace
}  // namespace velorin
