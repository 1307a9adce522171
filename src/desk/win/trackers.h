#pragma once
// The cursor tracker and the full-screen watcher.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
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

// Where the tracker learns of the pointer: the system by default, a fake in tests.
struct PointerSource {
  // Whether wait_moved really tells of motion; otherwise the pointer is read every round.
  bool tells_motion = false;
  // Waits until the pointer moved, or the timeout passed; true when it moved.
  std::function<bool(std::chrono::milliseconds timeout)> wait_moved;
  // The pointer's physical position; nothing when it cannot be read.
  std::function<std::optional<platform::Point>()> read;
};
PointerSource system_pointer();

// One round of the tracker: when the source tells of motion, waits up to the timeout for
// it and reads the pointer only after a move; otherwise reads it. Returns whether it read.
bool track_round(CursorTracker& tracker, const PointerSource& source, std::chrono::milliseconds timeout);

// Whether the cursor was in the bubble at the last move.
extern std::atomic<bool> pointer_in_bubble;

[[noreturn]] void track_cursor();
[[noreturn]] void watch_fullscreen();

}  // namespace velorin::desk::win
