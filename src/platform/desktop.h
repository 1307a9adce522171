#pragma once
// The desktop around the program's windows: which window has the keyboard focus.
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace platform {

// The foreground (active) window's native handle, or nothing.
std::optional<std::uintptr_t> foreground_window();

// Brings the window to the foreground and gives it the keyboard focus (SetForegroundWindow);
// returns whether the system accepted.
bool activate_window(std::uintptr_t handle);

// Whether a copy of the screen shows the program's own windows. Windows leaves windows
// marked so out of every capture; X11 has no such mark, so the program hides its windows
// for the instant of a capture there.
bool captures_show_program_windows();

}  // namespace platform
