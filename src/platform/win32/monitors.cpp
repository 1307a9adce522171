#include "platform/monitors.h"

#include <windows.h>
#include <shellscalingapi.h>

#include <vector>

namespace platform {
namespace {

struct Entry {
  HMONITOR handle = nullptr;
  MonitorInfo info;
};

std::optional<MonitorInfo> read_info(HMONITOR monitor) {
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

// The monitors in EnumDisplayMonitors order, each with its rectangle and DPI.
std::vector<Entry> read_monitors_now() {
  std::vector<HMONITOR> handles;
  EnumDisplayMonitors(
      nullptr, nullptr,
      [](HMONITOR monitor, HDC, LPRECT, LPARAM data) -> BOOL {
        reinterpret_cast<std::vector<HMONITOR>*>(data)->push_back(monitor);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&handles));
  std::vector<Entry> entries;
  for (const HMONITOR handle : handles)
    if (auto info = read_info(handle)) entries.push_back({handle, *info});
  return entries;
}

}  // namespace

// Enumerated afresh at every call: it is cheap, and a kept list could miss a change of
// scale on a monitor that none of the program's windows is on.
std::vector<MonitorHandle> list_monitors() {
  std::vector<MonitorHandle> handles;
  for (const Entry& entry : read_monitors_now()) handles.push_back(reinterpret_cast<MonitorHandle>(entry.handle));
  return handles;
}

// Read now; a handle the system no longer knows gives nothing.
std::optional<MonitorInfo> monitor_info(MonitorHandle handle) { return read_info(reinterpret_cast<HMONITOR>(handle)); }

std::optional<Point> cursor_position() {
  POINT p{};
  if (!GetCursorPos(&p)) return std::nullopt;
  return Point{p.x, p.y};
}

// GetCursorPos is a cheap local call here: the tracker keeps asking.
bool pointer_motion_events() { return false; }

bool wait_pointer_moved(std::chrono::milliseconds) { return false; }

}  // namespace platform
