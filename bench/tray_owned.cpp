// Exits 0 when a tray host holds the display's system tray selection, 1 otherwise.
// bench/lean.sh uses it to wait for its tray host and to say which state it measured.
#include <X11/Xlib.h>

#include <string>

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 1;
  const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(display));
  const bool owned = XGetSelectionOwner(display, XInternAtom(display, name.c_str(), False)) != None;
  XCloseDisplay(display);
  return owned ? 0 : 1;
}
