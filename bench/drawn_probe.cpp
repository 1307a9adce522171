// Prints the milliseconds from its own start until something is drawn on a black X
// screen (at least a few hundred lit pixels), or -1 after the timeout in seconds.
// Started by bench/lean.sh right before the program it watches.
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
  while (Clock::now() < limit) {
    XImage* image = XGetImage(display, root, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    int lit = 0;
    if (image != nullptr) {
      for (int y = 0; y < attributes.height; y += 2)
        for (int x = 0; x < attributes.width; x += 2)
          if ((XGetPixel(image, x, y) & 0xffffff) != 0) ++lit;
      XDestroyImage(image);
    }
    if (lit >= 200) {
      std::printf("%lld\n", static_cast<long long>(elapsed_ms()));
      XCloseDisplay(display);
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::puts("-1");
  XCloseDisplay(display);
  return 1;
}
