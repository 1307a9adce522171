#include "platform/linux/x11_display.h"

namespace platform::x11 {

Display* query_display(std::unique_lock<std::mutex>& lock) {
  static std::mutex mutex;
  static Display* display = nullptr;
  static bool tried = false;
  lock = std::unique_lock<std::mutex>(mutex);
  if (!tried) {
    tried = true;
    display = XOpenDisplay(nullptr);
  }
  return display;
}

}  // namespace platform::x11
