#pragma once
// The prompt window, placement of the small windows, and giving the focus back.
#include <atomic>
#include <cstdint>
#include <string>

#include "desk/win/monitors.h"
#include "desk/win/windows.h"

namespace velorin::desk::win {

// Opens the prompt under the ghost with the hint, in a mode ("question",
// "login-email", "login-code:<address>"); keep: a cancelled reply also closes the bubble.
void open_prompt(const std::string& hint, const std::string& mode, bool keep);

// Places a small window with its top-left at the desk point, kept 8 units inside its monitor.
void place_ui_window(const std::string& label, std::int32_t x, std::int32_t y, double width, double height);

struct UiWindowGeometry {
  std::int32_t x = 0, y = 0;                // physical top-left
  std::uint32_t width = 0, height = 0;      // physical size
};
// The arithmetic of place_ui_window on a given monitor.
UiWindowGeometry ui_window_geometry(const Monitor& monitor, std::int32_t x, std::int32_t y, double width,
                                    double height);

// The prompt's top-left for an overlay at (ox, oy), by the ghost's size offset below its centre.
DeskPoint prompt_origin(DeskPoint overlay, std::int32_t size_offset);

// Notes the foreground window unless it is one of ours.
void remember_foreground();
// Gives the focus back to the remembered window when one of ours (or none) is in front.
void restore_foreground();
// Whether the native handle is one of the four windows.
bool is_own_window(std::uintptr_t handle);

// The mode and keep of the prompt opened last.
std::string prompt_mode();
bool prompt_keep();

}  // namespace velorin::desk::win
