#include "platform/monitors.h"

#include <windows.h>
#include <shellscalingapi.h>

namespace platform {

std::vector<MonitorHandle> list_monitors() {
  std::vector<MonitorHandle> handles;
  EnumDisplayMonitors(
      nullptr, nullptr,
      [](HMONITOR monitor, HDC, LPRECT, LPARAM data) -> BOOL {
        reinterpret_cast<std::vector<MonitorHandle>*>(data)->push_back(reinterpret_cast<MonitorHandle>(monitor));
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&handles));
  return handles;
}

std::optional<MonitorInfo> monitor_info(MonitorHandle handle) {
  const HMONITOR monitor = reinterpret_cast<HMONITOR>(handle);
  MONITORINFO info{};
  info.cbSize = sizeof info;  // 40
  if (!GetMonitorInfoW(monitor, &info)) return std::nullopt;
  UINT dpi_x = 96;
  UINT dpi_y = 96;
  if (FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y))) dpi_x = 96;
  MonitorInfo result;
  result.left = info.rcMonitor.left;
  result.top = info.rcMonitor.top;
  result.right = info.rcMonitor.right;
  result.bottom = info.rcMonitor.bottom;
  result.dpi = dpi_x;
  return result;
}

std::optional<Point> cursor_position() {
  POINT p{};
  if (!GetCursorPos(&p)) return std::nullopt;
  return Point{p.x, p.y};
}

}  // namespace platform

namespace platform {

// GetCursorPos is a cheap local call here: the tracker keeps asking.
bool pointer_motion_events() { return false; }

bool wait_pointer_moved(std::chrono::milliseconds) { return false; }

}  // namespace platform
