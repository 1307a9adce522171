#include "platform/desktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "platform/linux/x11_display.h"

#include <thread>

namespace platform {

std::optional<std::uintptr_t> foreground_window() {
  std::unique_lock<std::mutex> lock;
  Display* display = x11::query_display(lock);
  if (display == nullptr) return std::nullopt;
  std::optional<std::uintptr_t> result;
  const auto active = x11::read_property32(display, DefaultRootWindow(display), "_NET_ACTIVE_WINDOW", XA_WINDOW);
  if (active.size() == 1 && active[0] != None) result = static_cast<std::uintptr_t>(active[0]);
  if (!result) {
    // Without a window manager, the input focus is the foreground.
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    if (focus != None && focus != PointerRoot) result = static_cast<std::uintptr_t>(focus);
  }
  return result;
}

bool activate_window(std::uintptr_t handle) {
  std::unique_lock<std::mutex> lock;
  Display* display = x11::query_display(lock);
  if (display == nullptr || handle == 0) return false;
  const Window window = static_cast<Window>(handle);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = 2;  // from a pager-like tool: the request is honoured
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable)
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
  XFlush(display);
  return true;
}

bool captures_show_program_windows() { return true; }

bool wait_windows_hidden(const std::vector<std::uintptr_t>& windows, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    bool shown = false;
    {
      std::unique_lock<std::mutex> lock;
      Display* display = x11::query_display(lock);
      if (display == nullptr) return true;
      for (const auto handle : windows) {
        XWindowAttributes attributes{};
        // A window that vanished counts as hidden.
        if (XGetWindowAttributes(display, static_cast<Window>(handle), &attributes) &&
            attributes.map_state == IsViewable)
          shown = true;
      }
    }
    if (!shown) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace platform
