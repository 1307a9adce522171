// Gives the display's root a black backdrop that a compositor paints too. A compositor
// paints the root with the pixmap that _XROOTPMAP_ID names, or with a grey of its own when
// none is named, at its first repaint (when the first window maps): that grey would change
// the whole screen at the moment the program's window appears, and bench/lean.sh's probe
// would take it for the ghost's first frame. Run once per display, before the compositor.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <initializer_list>

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 1;
  const int screen = DefaultScreen(display);
  const Window root = RootWindow(display, screen);
  const Pixmap backdrop = XCreatePixmap(display, root, 1, 1, DefaultDepth(display, screen));
  const GC gc = XCreateGC(display, backdrop, 0, nullptr);
  XSetForeground(display, gc, BlackPixel(display, screen));
  XFillRectangle(display, backdrop, gc, 0, 0, 1, 1);
  XFreeGC(display, gc);
  for (const char* name : {"_XROOTPMAP_ID", "_XSETROOT_ID"}) {
    XChangeProperty(display, root, XInternAtom(display, name, False), XA_PIXMAP, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&backdrop), 1);
  }
  // The pixmap outlives this client, as a desktop's wallpaper does.
  XSetCloseDownMode(display, RetainPermanent);
  XCloseDisplay(display);
  return 0;
}
