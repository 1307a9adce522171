#pragma once
// The desktop around the program's windows: which window has the keyboard focus.
#include <cstdint>
#include <optional>

namespace platform {

// The foreground (active) window's native handle, or nothing.
std::optional<std::uintptr_t> foreground_window();

// Brings the window to the foreground and gives it the keyboard focus (SetForegroundWindow);
// returns whether the system accepted.
bool activate_window(std::uintptr_t handle);

}  // namespace platform
