#include "desk/win/windows.h"

#include <atomic>

#include "desk/win/monitors.h"
#include "util/fatal.h"
#include "platform/app.h"

namespace velorin::desk::win {
namespace {

std::atomic<bool> desk_started{false};
std::mutex position_lock;
DeskPoint position;

}  // namespace

void mark_started() { desk_started.store(true); }

bool started() { return desk_started.load(); }

void require_started() {
  if (!desk_started.load()) util::fatal("desk::spawn runs first");
}

std::optional<Window> window(const std::string& label) {
  require_started();
  if (!platform::app::window_exists(label)) return std::nullopt;
  return Window{label};
}

void hide_window(const std::string& label) {
  if (const auto w = window(label)) platform::app::hide(w->label);
}

void show_topmost(const Window& w) { platform::app::show_topmost(w.label); }

DeskPoint overlay_position() {
  std::lock_guard<std::mutex> guard(position_lock);
  return position;
}

util::Status place_overlay(std::int32_t x, std::int32_t y) {
  {
    std::lock_guard<std::mutex> guard(position_lock);
    position = {x, y};
  }
  require_started();
  // No lookup of the window first: the move itself is the one trip to the main thread,
  // and it does nothing while the window does not exist.
  const Monitor monitor = monitor_for_point(static_cast<std::int32_t>(std::int64_t{x} + kOverlayCentreX),
                                            static_cast<std::int32_t>(std::int64_t{y} + kOverlayCentreY));
  const platform::Point physical = desk_to_physical(monitor, x, y);
  platform::app::set_position("overlay", physical.x, physical.y);
  return {};
}

}  // namespace velorin::desk::win
