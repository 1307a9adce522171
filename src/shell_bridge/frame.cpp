#include "shell_bridge/frame.h"

#include <cmath>

#include "agent/snap.h"

namespace velorin::shell_bridge {

agent::DeskRect desk_frame(const PhysicalFrame& frame, const std::optional<MonitorPlace>& monitor) {
  const MonitorPlace place = monitor.value_or(MonitorPlace{});
  // A scale below 1 (or not a number) never comes from a monitor; it would only blow the frame up.
  const double scale = place.scale >= 1.0 ? place.scale : 1.0;
  const double left = frame.left, top = frame.top, right = frame.right, bottom = frame.bottom;
  return agent::DeskRect{agent::round_desk(place.x + std::round((left - place.x) / scale)),
                         agent::round_desk(place.y + std::round((top - place.y) / scale)),
                         agent::round_desk((right - left) / scale), agent::round_desk((bottom - top) / scale)};
}

}  // namespace velorin::shell_bridge
