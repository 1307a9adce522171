#pragma once
// Display monitors and the mouse cursor, in physical pixels.
#include <chrono>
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

// Whether the system tells of pointer motion (then wait_pointer_moved can be used
// instead of asking for the position again and again).
bool pointer_motion_events();

// Waits until the pointer moved since the previous call, or the timeout passed;
// true when it moved. Returns at once (false) where the system does not tell of motion.
bool wait_pointer_moved(std::chrono::milliseconds timeout);

}  // namespace platform
