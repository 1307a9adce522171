/*
 * Opens the prompt window, places small windows on their monitor and hands the focus back
 * afterwards. open_prompt notes the window in front, stores the mode and keep, derives the place
 * from the overlay's position and the ghost's size, then shows the window and tells its page.
 * restore_foreground later activates the noted window. The mode text and the noted window have a
 * mutex each and keep is atomic, so a reader may see a new mode with the old keep.
 */
#include "desk/win/prompt.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

#include "appearance/appearance.h"
#include "desk/win/desk_command.h"
#include "desk/win/windows.h"
#include "page_events/page_events.h"
#include "platform/app.h"
#include "platform/desktop.h"

namespace velorin::desk::win {

namespace {

std::atomic<bool> keep_flag{false};
std::mutex mode_lock;
std::string mode_text;
std::mutex foreign_lock;
std::optional<std::uintptr_t> last_foreign_window;

// How far below the ghost's centre the prompt starts: 60 units at the medium size,
// following the ghost's scale.
std::int32_t size_offset() { return round_saturate(60 * appearance::scale_of(appearance::current().size)); }

}  // namespace

// With the overlay at (100, 50) and an offset of 60, x is 100 + 450 - 200 = 350 and y is 50 + 380
// + 60 = 490. The sums run in 64 bits so that extreme positions do not overflow while adding.
DeskPoint prompt_origin(DeskPoint overlay, std::int32_t offset) {
  return {static_cast<std::int32_t>(std::int64_t{overlay.x} + kOverlayCentreX - kPromptWidth / 2),
          static_cast<std::int32_t>(std::int64_t{overlay.y} + kOverlayCentreY + offset)};
}

UiWindowGeometry ui_window_geometry(const Monitor& monitor, std::int32_t x, std::int32_t y, double width,
                                    double height) {
  const std::int64_t lw = monitor.desk_width();
  const std::int64_t lh = monitor.desk_height();
  const std::int64_t w = round_saturate(width);
  const std::int64_t h = round_saturate(height);
  const std::int64_t left = monitor.left;
  const std::int64_t top = monitor.top;
  // The inner max keeps the upper bound from falling below the lower one, so a window wider than
  // the monitor starts at its left margin. On a monitor from 0 to 1920 a width of 400 allows 8 to
  // 1512: x = 1800 becomes 1512.
  const std::int64_t X = std::min<std::int64_t>(std::max<std::int64_t>(x, left + 8), std::max(left + 8, left + lw - w - 8));
  const std::int64_t Y = std::min<std::int64_t>(std::max<std::int64_t>(y, top + 8), std::max(top + 8, top + lh - h - 8));
  UiWindowGeometry geometry;
  geometry.width = physical_length(width * monitor.scale);
  geometry.height = physical_length(height * monitor.scale);
  const platform::Point origin = desk_to_physical(monitor, round_saturate(static_cast<double>(X)),
                                                  round_saturate(static_cast<double>(Y)));
  geometry.x = origin.x;
  geometry.y = origin.y;
  return geometry;
}

void place_ui_window(const std::string& label, std::int32_t x, std::int32_t y, double width, double height) {
  // The monitor is picked from the requested point, before clamping, and its scale then applies to
  // both size and position.
  const UiWindowGeometry g = ui_window_geometry(monitor_for_point(x, y), x, y, width, height);
  platform::app::set_size(label, static_cast<std::int32_t>(g.width), static_cast<std::int32_t>(g.height));
  platform::app::set_position(label, g.x, g.y);
}

void open_prompt(const std::string& hint, const std::string& mode, bool keep) {
  const auto prompt = window("prompt");
  if (!prompt) return;
  hide_bar_and_outline();
  // Must come before the prompt is shown and focused: from then on the foreground window may be
  // the prompt itself, which is not recorded.
  remember_foreground();
  {
    std::lock_guard<std::mutex> guard(mode_lock);
    mode_text = mode;
  }
  keep_flag.store(keep);
  const DeskPoint origin = prompt_origin(overlay_position(), size_offset());
  place_ui_window(prompt->label, origin.x, origin.y, kPromptWidth, kPromptHeight);
  platform::app::show(prompt->label);
  if (const auto handle = platform::app::native_handle(prompt->label)) platform::activate_window(*handle);
  platform::app::focus(prompt->label);
  const bool login = mode.size() >= 6 && mode.compare(0, 6, "login-") == 0;
  // The page's keep follows the mode's prefix: "login-email" gives true, "question" false. The
  // keep argument goes to keep_flag instead.
  const nlohmann::json payload = {{"hint", hint}, {"keep", login}};
  page_events::emit(page_events::Id::prompt_open, payload);
}

bool is_own_window(std::uintptr_t handle) {
  for (const char* label : {"overlay", "prompt", "bar", "highlight"}) {
    if (!window(label)) continue;
    const auto own = platform::app::native_handle(label);
    if (own && *own == handle) return true;
  }
  return false;
}

void remember_foreground() {
  const auto foreground = platform::foreground_window();
  // The earlier value stays when nothing or one of our windows is in front, so reopening the
  // prompt from itself does not lose the window to return to.
  if (!foreground || is_own_window(*foreground)) return;
  std::lock_guard<std::mutex> guard(foreign_lock);
  last_foreign_window = *foreground;
}

void restore_foreground() {
  std::optional<std::uintptr_t> held;
  {
    std::lock_guard<std::mutex> guard(foreign_lock);
    held = last_foreign_window;
  }
  const auto foreground = platform::foreground_window();
  if (!held) return;
  // Another program's window already in front keeps the focus.
  if (foreground && !is_own_window(*foreground)) return;
  platform::activate_window(*held);
}

bool prompt_keep() { return keep_flag.load(); }

std::string prompt_mode() {
  std::lock_guard<std::mutex> guard(mode_lock);
  return mode_text;
}

}  // namespace velorin::desk::win
