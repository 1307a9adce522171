/*
 * Finds and changes the foreground window through X11. Both directions use the window manager's
 * _NET_ACTIVE_WINDOW convention first and add the plain input focus, so that they also work
 * without a window manager.
 */
#include "platform/desktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "platform/linux/x11_display.h"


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
    // PointerRoot means that the focus follows the pointer; it is a marker, not a window.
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
  // Setting the focus on a window that is not viewable is an X error, so hidden or vanished
  // windows are left to the window manager.
  if (XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable)
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
  XFlush(display);
  // True means that the requests were sent, not that the window has become active.
  return true;
}

bool captures_show_program_windows() { return true; }

}  // namespace platform
