/*
 * Runs two endless loops, one following the pointer and one polling whether the user is busy.
 * Pointer readings pass from track_round to CursorTracker::step, which sends moves to the page and
 * keeps pointer_in_bubble up to date. The busy loop posts an event when the state flips.
 */
#include "desk/win/trackers.h"

#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "desk/win/desk_event.h"
#include "desk/win/monitors.h"
#include "desk/win/windows.h"
#include "page_events/page_events.h"
#include "platform/app.h"
#include "platform/busy.h"
#include "platform/monitors.h"
#include "desk/win/services.h"

namespace velorin::desk::win {

std::atomic<bool> pointer_in_bubble{false};

// With the overlay at (100, 50) and a bubble of 200 x 100 at (300, 20), x from 400 to 599 and y
// from 70 to 169 are inside. A height of 0 needs no test of its own: no y satisfies both bounds.
bool point_in_bubble(DeskPoint overlay, DeskRect bubble, std::int32_t x, std::int32_t y) {
  const std::int64_t left = std::int64_t{overlay.x} + bubble.x;
  const std::int64_t top = std::int64_t{overlay.y} + bubble.y;
  return bubble.w > 0 && left <= x && x < left + bubble.w && top <= y && y < top + bubble.h;
}

bool CursorTracker::step(platform::Point physical) {
  // Compared in physical pixels, before any conversion. An unmoved pointer emits nothing and
  // leaves pointer_in_bubble as the last move set it.
  if (last_ && last_->x == physical.x && last_->y == physical.y) return false;
  const Monitor monitor = monitor_at_physical(physical.x, physical.y);
  const platform::Point desk = physical_to_desk(monitor, physical.x, physical.y);
  require_started();
  page_events::emit(page_events::Id::pointer, nlohmann::json::array({desk.x, desk.y}));
  const bool inside = point_in_bubble(overlay_position(), bubble_area(), desk.x, desk.y);
  // exchange stores the new state and returns the old one, so the window's mouse handling is
  // switched on crossing the bubble's edge and not at every move.
  if (pointer_in_bubble.exchange(inside) != inside) {
    // Over an overflowing bubble the overlay takes the mouse so the wheel scrolls it.
    if (const auto overlay = window("overlay")) platform::app::set_ignore_cursor_events(overlay->label, !inside);
  }
  last_ = physical;
  return true;
}

std::optional<platform::Point> pointer_now() {
  const auto physical = platform::cursor_position();
  if (!physical) return std::nullopt;
  return physical_to_desk(monitor_at_physical(physical->x, physical->y), physical->x, physical->y);
}

PointerSource system_pointer() {
  PointerSource source;
  source.tells_motion = platform::pointer_motion_events();
  source.wait_moved = [](std::chrono::milliseconds timeout) { return platform::wait_pointer_moved(timeout); };
  source.read = [] { return platform::cursor_position(); };
  return source;
}

bool track_round(CursorTracker& tracker, const PointerSource& source, std::chrono::milliseconds timeout) {
  if (source.tells_motion && !source.wait_moved(timeout)) return false;
  // An unreadable position counts as (0, 0); repeated failures then look like a still pointer and
  // step drops them.
  tracker.step(source.read().value_or(platform::Point{0, 0}));
  return true;
}

void track_cursor() {
  CursorTracker tracker;
  const PointerSource source = system_pointer();
  // The first reading places the pointer even before it moves.
  tracker.step(source.read().value_or(platform::Point{0, 0}));
  for (;;) {
    // At most one sample every 16 ms toward the page; a still pointer keeps this thread asleep.
    std::this_thread::sleep_for(std::chrono::milliseconds(16));
    // A timeout just returns false and the loop waits again. Without motion events there is no
    // wait here, and the 16 ms sleep sets the pace.
    track_round(tracker, source, std::chrono::hours(1));
  }
}

void watch_fullscreen() {
  // Starting from false, a user already busy is reported after the first 2 s, while an idle one
  // posts nothing.
  bool previous = false;
  for (;;) {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const bool busy = platform::user_busy();
    if (busy != previous) {
      post_event(desk_event::Fullscreen{busy});
      previous = busy;
    }
  }
}

}  // namespace velorin::desk::win
