#pragma once
// Display monitors and the mouse cursor, in physical pixels.
#include <cstdint>
#include <optional>
#include <vector>

namespace platform {

// Opaque per-call monitor identity, valid until the next listing.
using MonitorHandle = std::uintptr_t;

struct MonitorInfo {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  // Effective horizontal DPI; 96 when the system cannot tell.
  std::uint32_t dpi = 96;
};

// The monitors in the system's order (EnumDisplayMonitors on Windows).
std::vector<MonitorHandle> list_monitors();

// The full monitor rectangle (not the work area) and its DPI; nothing when it cannot be read.
std::optional<MonitorInfo> monitor_info(MonitorHandle monitor);

struct Point {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

// The mouse cursor's position in physical pixels; nothing when it cannot be read.
std::optional<Point> cursor_position();

}  // namespace platform
