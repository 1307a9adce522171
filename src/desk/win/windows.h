#pragma once
// src/desk/win: the desk on both systems, Linux included: the overlay and its small windows, tracking, screenshots, opening, input.
//
// The desk's handle on the application and its four windows: "overlay", "prompt",
// "bar" and "highlight", found by label.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "util/result.h"

namespace velorin::desk::win {

// A page window, by its label.
struct Window {
  std::string label;
};

// Marks the desk as started (the first step of the desk's start); a second call is ignored.
void mark_started();

// Whether the desk has started.
bool started();

// Ends the process with "desk::spawn runs first" when the desk has not started yet.
void require_started();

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
// desk point with the monitor under the ghost's centre.
util::Status place_overlay(std::int32_t x, std::int32_t y);

// The overlay window's size, and the ghost's centre inside it.
inline constexpr std::int32_t kOverlayWidth = 900;
inline constexpr std::int32_t kOverlayHeight = 760;
inline constexpr std::int32_t kOverlayCentreX = kOverlayWidth / 2;
inline constexpr std::int32_t kOverlayCentreY = 380;

// The prompt window's size.
inline constexpr std::int32_t kPromptWidth = 400;
inline constexpr std::int32_t kPromptHeight = 64;

}  // namespace velorin::desk::win
