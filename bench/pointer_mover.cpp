// Moves the pointer 60 times a second along a line, the way a mouse moves it (XTest: the
// server reports the motion to the programs that listen for it, which a warp would not),
// and writes each position as a line "x y" to standard output. Run by bench/lean.sh only.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdio>
#include <thread>

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 1;
  auto next = std::chrono::steady_clock::now();
  for (int x = 200;; x = x >= 1600 ? 200 : x + 7) {
    XTestFakeMotionEvent(display, -1, x, 500, CurrentTime);
    XFlush(display);
    std::printf("%d 500\n", x);
    std::fflush(stdout);
    next += std::chrono::microseconds(16667);
    std::this_thread::sleep_until(next);
  }
}
