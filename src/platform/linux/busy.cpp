#include "platform/busy.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "platform/desktop.h"
#include "platform/linux/x11_display.h"

namespace platform {

std::optional<int> user_notification_state() {
  const auto active = foreground_window();
  std::unique_lock<std::mutex> lock;
  Display* display = x11::query_display(lock);
  if (display == nullptr) return std::nullopt;
  if (!active) return 5;
  const Atom fullscreen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  bool busy = false;
  if (XGetWindowProperty(display, static_cast<Window>(*active), XInternAtom(display, "_NET_WM_STATE", False), 0, 64,
                         False, XA_ATOM, &type, &format, &count, &after, &data) == Success &&
      data != nullptr) {
    const auto* atoms = reinterpret_cast<Atom*>(data);
    for (unsigned long i = 0; i < count; ++i) busy = busy || atoms[i] == fullscreen;
  }
  if (data != nullptr) XFree(data);
  return busy ? 3 : 5;
}

}  // namespace platform
