#pragma once
// Monitors in desk coordinates: a monitor's physical origin plus the offset inside
// it divided by its scale.
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/monitors.h"

namespace velorin::desk::win {

struct Monitor {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t width = 0;   // physical pixels
  std::int32_t height = 0;  // physical pixels
  double scale = 1.0;       // max(dpi, 96) / 96

  std::int32_t desk_width() const;
  std::int32_t desk_height() const;
  bool operator==(const Monitor&) const = default;
};

// Rounds to the nearest integer, halves away from zero, saturating to 32 bits.
std::int32_t round_saturate(double value);

// A window's physical width or height: rounded like round_saturate, 0 for NaN, zero or
// less, and at most 2^31 - 1, the largest size a window takes.
std::uint32_t physical_length(double value);

// One monitor's rectangle and scale; nothing when it cannot be read.
std::optional<Monitor> monitor_geometry(platform::MonitorHandle handle);

// The monitor whose desk rectangle holds the point, else the nearest one (the
// earlier in order on a tie); the 1920 x 1080 fallback when the list is empty.
Monitor nearest_monitor(const std::vector<Monitor>& monitors, std::int32_t x, std::int32_t y);

// Lists the monitors afresh and picks the one for the desk point. Never fails.
Monitor monitor_for_point(std::int32_t x, std::int32_t y);

// The monitor that holds a physical point, else the nearest one (MONITOR_DEFAULTTONEAREST);
// the 1920 x 1080 fallback when no monitor can be read.
Monitor monitor_at_physical(std::int32_t x, std::int32_t y);

// Desk point to physical pixels on the monitor that holds it: origin + (desk - origin) * scale.
platform::Point desk_to_physical(const Monitor& monitor, std::int32_t x, std::int32_t y);

// Physical point to desk coordinates on the given monitor.
platform::Point physical_to_desk(const Monitor& monitor, std::int32_t x, std::int32_t y);

}  // namespace velorin::desk::win
