#pragma once
// The desk's handle on the application and its four windows: "overlay", "prompt",
// "bar" and "highlight", found by label.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace velorin::desk::win {

// A page window, by its label.
struct Window {
  std::string label;
};

// Marks the desk as started (the first step of desk::spawn); a second call is ignored.
void set_app_handle();

// Whether the desk has started.
bool app_handle_ready();

// Ends the process with "desk::spawn runs first" when the desk has not started yet.
void require_app_handle();

// The window with that label, or none.
std::optional<Window> window(const std::string& label);

// Hides the window with that label; nothing when there is none.
void hide_window(const std::string& label);

// Shows the window above all others without taking the focus.
void show_topmost(const Window& window);

struct DeskPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

// The last requested top-left of the overlay, in desk coordinates; (0, 0) until the first placement.
DeskPoint overlay_position();

// Records (x, y) as the overlay's top-left and moves the window there, converting the
// desk point with the monitor under the ghost's centre. Returns an error text on failure.
std::optional<std::string> place_overlay(std::int32_t x, std::int32_t y);

// The ghost's centre inside the 900 x 760 overlay.
inline constexpr std::int32_t kOverlayCentreX = 450;
inline constexpr std::int32_t kOverlayCentreY = 380;

}  // namespace velorin::desk::win
