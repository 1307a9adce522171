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

bool wait_windows_hidden(const std::vector<std::uintptr_t>& windows, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    bool shown = false;
    for (const auto handle : windows) shown = shown || IsWindowVisible(reinterpret_cast<HWND>(handle)) != 0;
    if (!shown) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    Sleep(5);
  }
}

}  // namespace platform
