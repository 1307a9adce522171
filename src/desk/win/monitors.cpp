#include "desk/win/monitors.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "util/round.h"

namespace velorin::desk::win {

std::int32_t round_saturate(double value) { return util::round_i32(value); }

std::uint32_t physical_length(double value) {
  if (std::isnan(value) || value <= 0) return 0;
  return static_cast<std::uint32_t>(std::max(round_saturate(value), 0));
}

std::int32_t Monitor::desk_width() const { return round_saturate(width / scale); }
std::int32_t Monitor::desk_height() const { return round_saturate(height / scale); }

std::optional<Monitor> monitor_geometry(platform::MonitorHandle handle) {
  const auto info = platform::monitor_info(handle);
  if (!info) return std::nullopt;
  Monitor m;
  m.left = info->left;
  m.top = info->top;
  m.width = info->right - info->left;
  m.height = info->bottom - info->top;
  m.scale = static_cast<double>(std::max<std::uint32_t>(info->dpi, 96)) / 96.0;
  return m;
}

Monitor nearest_monitor(const std::vector<Monitor>& monitors, std::int32_t x, std::int32_t y) {
  if (monitors.empty()) return Monitor{0, 0, 1920, 1080, 1.0};
  const Monitor* best = &monitors.front();
  std::int64_t best_distance = std::numeric_limits<std::int64_t>::max();
  for (const Monitor& m : monitors) {
    const std::int64_t left = m.left;
    const std::int64_t top = m.top;
    const std::int64_t gap_x = std::max<std::int64_t>({left - x, std::int64_t{x} + 1 - (left + m.desk_width()), 0});
    const std::int64_t gap_y = std::max<std::int64_t>({top - y, std::int64_t{y} + 1 - (top + m.desk_height()), 0});
    const std::int64_t distance = gap_x * gap_x + gap_y * gap_y;
    if (distance < best_distance) {
      best_distance = distance;
      best = &m;
    }
  }
  return *best;
}

Monitor monitor_at_physical(std::int32_t x, std::int32_t y) {
  // Physical rectangles: the same nearest rule with each monitor taken at scale 1.
  std::vector<Monitor> physical;
  std::vector<Monitor> real;
  for (const auto handle : platform::list_monitors()) {
    if (auto m = monitor_geometry(handle)) {
      real.push_back(*m);
      Monitor flat = *m;
      flat.scale = 1.0;
      physical.push_back(flat);
    }
  }
  const Monitor nearest = nearest_monitor(physical, x, y);
  for (std::size_t i = 0; i < physical.size(); ++i)
    if (physical[i] == nearest) return real[i];
  return nearest;
}

Monitor monitor_for_point(std::int32_t x, std::int32_t y) {
  std::vector<Monitor> monitors;
  for (const auto handle : platform::list_monitors()) {
    if (auto m = monitor_geometry(handle)) monitors.push_back(*m);
  }
  return nearest_monitor(monitors, x, y);
}

namespace {

// origin + the offset scaled, the offset rounded on its own (halves away from zero) and
// saturated, so the origin itself never moves by rounding.
std::int32_t convert(std::int32_t origin, std::int32_t value, double scale, bool to_desk) {
  const double delta = static_cast<double>(value) - origin;
  const std::int64_t offset = round_saturate(to_desk ? delta / scale : delta * scale);
  return round_saturate(static_cast<double>(origin + offset));
}

}  // namespace

platform::Point desk_to_physical(const Monitor& m, std::int32_t x, std::int32_t y) {
  return {convert(m.left, x, m.scale, false), convert(m.top, y, m.scale, false)};
}

platform::Point physical_to_desk(const Monitor& m, std::int32_t x, std::int32_t y) {
  return {convert(m.left, x, m.scale, true), convert(m.top, y, m.scale, true)};
}

}  // namespace velorin::desk::win
