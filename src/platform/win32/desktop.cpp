#include "platform/desktop.h"

#include <windows.h>

namespace platform {

std::optional<std::uintptr_t> foreground_window() {
  HWND window = GetForegroundWindow();
  if (window == nullptr) return std::nullopt;
  return reinterpret_cast<std::uintptr_t>(window);
}

bool activate_window(std::uintptr_t handle) {
  return SetForegroundWindow(reinterpret_cast<HWND>(handle)) != 0;
}

bool captures_show_program_windows() {
  // The program's windows are excluded from capture (SetWindowDisplayAffinity).
  return false;
}

}  // namespace platform
