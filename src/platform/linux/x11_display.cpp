#include "platform/linux/x11_display.h"

namespace platform::x11 {
namespace {

Display* shared_display = nullptr;
int (*previous_handler)(Display*, XErrorEvent*) = nullptr;

int on_error(Display* display, XErrorEvent* event) {
  if (display == shared_display || previous_handler == nullptr) return 0;
  return previous_handler(display, event);
}

}  // namespace

void tolerate_query_errors() {
  auto* before = XSetErrorHandler(on_error);
  if (before != on_error) previous_handler = before;
}

Display* query_display(std::unique_lock<std::mutex>& lock) {
  static std::mutex mutex;
  static Display* display = nullptr;
  static bool tried = false;
  lock = std::unique_lock<std::mutex>(mutex);
  if (!tried) {
    tried = true;
    display = XOpenDisplay(nullptr);
    shared_display = display;
    if (previous_handler == nullptr) tolerate_query_errors();
  }
  return display;
}

}  // namespace platform::x11
