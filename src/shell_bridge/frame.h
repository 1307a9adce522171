#pragma once
// Where the window in front stands on the desk, from its physical frame and its monitor.
#include <cstdint>
#include <optional>
#include <string>

#include "agent/screen.h"

namespace velorin::shell_bridge {

// A window's rectangle in physical pixels (right and bottom exclusive).
struct PhysicalFrame {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};
// The window in front as one reading: its title, its program's name and its frame (none
// when the system gives no place for it).
struct FrontWindow {
  std::string title;
  std::string program;
  std::optional<PhysicalFrame> frame;
};
// The monitor under a point: physical origin and scale (max(dpi, 96) / 96).
struct MonitorPlace {
  std::int32_t x = 0, y = 0;
  double scale = 1.0;
};
// The frame in desk coordinates; a missing monitor counts as origin (0, 0) at scale 1.
agent::DeskRect desk_frame(const PhysicalFrame& frame, const std::optional<MonitorPlace>& monitor);

}  // namespace velorin::shell_bridge
