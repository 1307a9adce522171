#pragma once
// The cursor tracker and the full-screen watcher.
#include <atomic>
#include <cstdint>
#include <optional>

#include "desk/win/desk_command.h"

namespace velorin::desk::win {

// Whether the desk point lies in the bubble (right and bottom edges excluded).
bool point_in_bubble(DeskPoint overlay, DeskRect bubble, std::int32_t x, std::int32_t y);

// One pass of the cursor tracker on a physical reading; returns whether it moved.
class CursorTracker {
 public:
  bool step(platform::Point physical);

 private:
  std::optional<platform::Point> last_;
};

// Where the cursor is now, in desk coordinates; nothing when it cannot be read. A page
// that became ready after the last move asks for it: the tracker speaks only on moves.
std::optional<platform::Point> pointer_now();

// Whether the cursor was in the bubble at the last move.
extern std::atomic<bool> pointer_in_bubble;

[[noreturn]] void track_cursor();
[[noreturn]] void watch_fullscreen();

}  // namespace velorin::desk::win
