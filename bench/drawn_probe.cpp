// Prints the milliseconds from its own start until something is drawn on an X screen (at
// least a few hundred pixels changed from what the screen showed when the probe started),
// or -1 after the timeout in seconds. Rows above the given top are not looked at: a tray
// host's panel lives there, and the program's tray icon appearing in it is not the ghost.
// Usage: drawn_probe [timeout seconds] [top row]. Started by bench/lean.sh right before the
// program it watches.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const auto limit = start + std::chrono::seconds(argc > 1 ? std::atoi(argv[1]) : 30);
  const auto elapsed_ms = [&start] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  };
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::puts("-1");
    return 1;
  }
  const Window root = DefaultRootWindow(display);
  XWindowAttributes attributes{};
  XGetWindowAttributes(display, root, &attributes);
  const int top = argc > 2 ? std::atoi(argv[2]) : 0;
  const auto grab = [&] { return XGetImage(display, root, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap); };
  XImage* before = grab();
  if (before == nullptr) {
    std::puts("-1");
    return 1;
  }
  while (Clock::now() < limit) {
    XImage* image = grab();
    int lit = 0;
    if (image != nullptr) {
      for (int y = top; y < attributes.height; y += 2)
        for (int x = 0; x < attributes.width; x += 2)
          if ((XGetPixel(image, x, y) & 0xffffff) != (XGetPixel(before, x, y) & 0xffffff)) ++lit;
      XDestroyImage(image);
    }
    if (lit >= 200) {
      std::printf("%lld\n", static_cast<long long>(elapsed_ms()));
      XDestroyImage(before);
      XCloseDisplay(display);
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::puts("-1");
  XDestroyImage(before);
  XCloseDisplay(display);
  return 1;
}
