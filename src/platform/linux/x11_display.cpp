/*
 * Opens one X connection at the first request and lends it out under a mutex. A process-wide error
 * handler drops that connection's errors and passes others to the handler it replaced.
 */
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
  // On a second call Xlib returns on_error itself; storing that would make on_error call itself
  // without end.
  if (before != on_error) previous_handler = before;
}

Display* query_display(std::unique_lock<std::mutex>& lock) {
  static std::mutex mutex;
  static Display* display = nullptr;
  static bool tried = false;
  lock = std::unique_lock<std::mutex>(mutex);
  if (!tried) {
    // Set before the attempt, so a failed open is not repeated: later callers get null at once.
    tried = true;
    display = XOpenDisplay(nullptr);
    shared_display = display;
    if (previous_handler == nullptr) tolerate_query_errors();
  }
  return display;
}

std::vector<unsigned long> read_property32(Display* display, Window window, const char* property, Atom type) {
  std::vector<unsigned long> items;
  Atom actual = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  // The length counts 32-bit units, so at most 64 items come back.
  if (XGetWindowProperty(display, window, XInternAtom(display, property, False), 0, 64, False, type, &actual, &format,
                         &count, &after, &data) == Success &&
      data != nullptr && format == 32) {
    const auto* values = reinterpret_cast<unsigned long*>(data);  // Xlib widens 32-bit items to long
    items.assign(values, values + count);
  }
  if (data != nullptr) XFree(data);
  return items;
}

}  // namespace platform::x11
