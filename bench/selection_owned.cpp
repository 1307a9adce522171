// Exits 0 when some client holds the display's selection of that name (the screen's
// number appended), 1 otherwise. Without an argument: the system tray's selection.
// bench/lean.sh uses it to wait for its tray host and its compositor, and to say which
// state it measured.
#include <X11/Xlib.h>

#include <string>

int main(int argc, char** argv) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 1;
  const std::string prefix = argc > 1 ? argv[1] : "_NET_SYSTEM_TRAY_S";
  const std::string name = prefix + std::to_string(DefaultScreen(display));
  const bool owned = XGetSelectionOwner(display, XInternAtom(display, name.c_str(), False)) != None;
  XCloseDisplay(display);
  return owned ? 0 : 1;
}
