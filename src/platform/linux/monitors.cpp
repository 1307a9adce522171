#include "platform/monitors.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cmath>

#include "platform/linux/x11_display.h"

namespace platform {
namespace {

// XRandR monitors in the server's order, the primary first as the system lists it.
std::vector<MonitorInfo> read_monitors() {
  std::vector<MonitorInfo> result;
  std::unique_lock<std::mutex> lock;
  Display* display = x11::query_display(lock);
  if (display == nullptr) return result;
  int count = 0;
  XRRMonitorInfo* monitors = XRRGetMonitors(display, DefaultRootWindow(display), True, &count);
  if (monitors == nullptr) return result;
  for (int i = 0; i < count; ++i) {
    const XRRMonitorInfo& m = monitors[i];
    MonitorInfo info;
    info.left = m.x;
    info.top = m.y;
    info.right = m.x + m.width;
    info.bottom = m.y + m.height;
    // The monitor's DPI from its physical width; 96 when the size is unknown.
    if (m.mwidth > 0) info.dpi = static_cast<std::uint32_t>(std::lround(m.width * 25.4 / m.mwidth));
    result.push_back(info);
  }
  XRRFreeMonitors(monitors);
  return result;
}

}  // namespace

// A handle is the monitor's 1-based index in the listing made for the same call.
std::vector<MonitorHandle> list_monitors() {
  std::vector<MonitorHandle> handles;
  const auto monitors = read_monitors();
  for (std::size_t i = 0; i < monitors.size(); ++i) handles.push_back(i + 1);
  return handles;
}

std::optional<MonitorInfo> monitor_info(MonitorHandle monitor) {
  const auto monitors = read_monitors();
  if (monitor == 0 || monitor > monitors.size()) return std::nullopt;
  return monitors[monitor - 1];
}

std::optional<Point> cursor_position() {
  std::unique_lock<std::mutex> lock;
  Display* display = x11::query_display(lock);
  if (display == nullptr) return std::nullopt;
  Window root_return = 0;
  Window child = 0;
  int root_x = 0;
  int root_y = 0;
  int win_x = 0;
  int win_y = 0;
  unsigned mask = 0;
  if (!XQueryPointer(display, DefaultRootWindow(display), &root_return, &child, &root_x, &root_y, &win_x, &win_y,
                     &mask))
    return std::nullopt;
  return Point{root_x, root_y};
}

}  // namespace platform
