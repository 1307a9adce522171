/*
 * Tells whether the user is busy, meaning that the foreground window carries the fullscreen state.
 */
#include "platform/busy.h"

#include <X11/Xatom.h>
#include <algorithm>
#include <X11/Xlib.h>

#include "platform/desktop.h"
#include "platform/linux/x11_display.h"

namespace platform {

bool user_busy() {
  // Asked before the display is taken here, because foreground_window goes through query_display
  // with a lock of its own.
  const auto active = foreground_window();
  std::unique_lock<std::mutex> lock;
  Display* display = x11::query_display(lock);
  if (display == nullptr || !active) return false;
  const Atom fullscreen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
  const auto states = x11::read_property32(display, static_cast<Window>(*active), "_NET_WM_STATE", XA_ATOM);
  return std::find(states.begin(), states.end(), fullscreen) != states.end();
}

}  // namespace platform
