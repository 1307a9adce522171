#include "platform/monitors.h"

#include <X11/Xlib.h>
#include <poll.h>
#include <sys/socket.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xrandr.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/linux/x11_display.h"
#include "util/threads.h"

#include "util/kept.h"

namespace platform {
namespace {

// One connection of its own, blocked in XNextEvent: the server tells it when the
// pointer moves (XInput2 raw motion) and when the screen layout changes (XRandR).
// While nothing happens it costs no request and no wake-up.
struct Watch {
  std::mutex lock;
  std::condition_variable changed;
  std::uint64_t motions = 0;
  std::uint64_t seen = 0;
  std::atomic<bool> motion{false};  // raw motion events are selected
  std::atomic<bool> layout{false};  // screen-change events are selected
  // Bumped on every screen-change event; the monitor list is read again after it.
  std::atomic<std::uint64_t> layout_generation{0};
  // The watch's connection broke (the server went away); set on the watch's own thread.
  bool gone = false;
};

Watch& watch() {
  static auto* w = new Watch();  // outlives every thread
  return *w;
}

// The server went away: the watch stops, and the reads go back to asking the server
// directly. Xlib would end the process otherwise (this connection only; the others keep
// their own handling).
void stop_watching() {
  Watch& w = watch();
  w.gone = true;
  w.layout.store(false);
  w.motion.store(false);
  w.changed.notify_all();
}

Display* watch_display = nullptr;  // set once, before the watch's thread starts
XIOErrorHandler previous_io_handler = nullptr;

// Xlib's default handler for a broken connection ends the process; for the watch's own
// connection it only returns, and the exit handler below stops the watch. Other
// connections keep the handler that was there before.
int on_io_error(Display* display) {
  if (display == watch_display) return 0;
  return previous_io_handler != nullptr ? previous_io_handler(display) : 0;
}

void watch_loop(Display* display, int xi_opcode, int rr_event_base) {
  Watch& w = watch();
  const int fd = ConnectionNumber(display);
  for (;;) {
    if (w.gone) return;
    // Xlib ends the process when a connection breaks; when the server goes away this
    // watch stops quietly instead (the connection is left unused) and the reads go back
    // to asking the server directly.
    pollfd ready{fd, POLLIN, 0};
    if (XPending(display) == 0) {
      if (poll(&ready, 1, -1) < 0) continue;
      char byte = 0;
      if ((ready.revents & (POLLHUP | POLLERR)) != 0 || recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0) {
        stop_watching();
        return;
      }
      if (XPending(display) == 0) continue;
    }
    if (w.gone) return;
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == GenericEvent && event.xcookie.extension == xi_opcode) {
      if (XGetEventData(display, &event.xcookie)) {
        if (event.xcookie.evtype == XI_RawMotion) {
          {
            std::lock_guard<std::mutex> guard(w.lock);
            ++w.motions;
          }
          w.changed.notify_all();
        }
        XFreeEventData(display, &event.xcookie);
      }
    } else if (rr_event_base >= 0 && event.type == rr_event_base + RRScreenChangeNotify) {
      XRRUpdateConfiguration(&event);
      w.layout_generation.fetch_add(1);
    } else if (rr_event_base >= 0 && event.type == rr_event_base + RRNotify) {
      w.layout_generation.fetch_add(1);
    }
  }
}

// Starts the watch once; false for what the server cannot tell.
void start_watch() {
  static std::once_flag once;
  std::call_once(once, [] {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return;
    watch_display = display;
    previous_io_handler = XSetIOErrorHandler(on_io_error);
    XSetIOErrorExitHandler(display, [](Display*, void*) { stop_watching(); }, nullptr);
    const Window root = DefaultRootWindow(display);
    Watch& w = watch();
    int rr_event_base = -1;
    int rr_error_base = 0;
    if (XRRQueryExtension(display, &rr_event_base, &rr_error_base)) {
      XRRSelectInput(display, root, RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
      w.layout.store(true);
    } else {
      rr_event_base = -1;
    }
    int xi_opcode = 0;
    int first_event = 0;
    int first_error = 0;
    if (XQueryExtension(display, "XInputExtension", &xi_opcode, &first_event, &first_error)) {
      int major = 2;
      int minor = 0;
      if (XIQueryVersion(display, &major, &minor) == Success) {
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_RawMotion);
        XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
        if (XISelectEvents(display, root, &mask, 1) == Success) w.motion.store(true);
      }
    }
    XSync(display, False);
    if (!w.motion && !w.layout) {
      XCloseDisplay(display);
      return;
    }
    util::spawn("x11_watch", [display, xi_opcode, rr_event_base] { watch_loop(display, xi_opcode, rr_event_base); });
  });
}

// XRandR monitors in the server's order, the primary first as the system lists it.
std::vector<MonitorInfo> read_monitors_now() {
  std::vector<MonitorInfo> result;
  std::unique_lock<std::mutex> lock;
  Display* display = x11::query_display(lock);
  if (display == nullptr) return result;
  int count = 0;
  XRRMonitorInfo* monitors = XRRGetMonitors(display, DefaultRootWindow(display), True, &count);
  if (monitors == nullptr) return result;
  for (int i = 0; i < count; ++i) {
    const XRRMonitorInfo& m = monitors[i];
    MonitorInfo info;
    info.left = m.x;
    info.top = m.y;
    info.right = m.x + m.width;
    info.bottom = m.y + m.height;
    // The monitor's DPI from its physical width; 96 when the size is unknown.
    if (m.mwidth > 0) info.dpi = static_cast<std::uint32_t>(std::lround(m.width * 25.4 / m.mwidth));
    result.push_back(info);
  }
  XRRFreeMonitors(monitors);
  return result;
}

// The list is read once and again only after the server reported a layout change,
// not on every pointer sample or window placement.
std::vector<MonitorInfo> read_monitors() {
  start_watch();
  Watch& w = watch();
  if (!w.layout.load()) return read_monitors_now();
  static util::Kept<std::vector<MonitorInfo>> kept;
  return kept.get(w.layout_generation.load(), [] { return read_monitors_now(); });
}

}  // namespace

// A handle is the monitor's 1-based index in the listing made for the same call.
std::vector<MonitorHandle> list_monitors() {
  std::vector<MonitorHandle> handles;
  const auto monitors = read_monitors();
  for (std::size_t i = 0; i < monitors.size(); ++i) handles.push_back(i + 1);
  return handles;
}

std::optional<MonitorInfo> monitor_info(MonitorHandle monitor) {
  const auto monitors = read_monitors();
  if (monitor == 0 || monitor > monitors.size()) return std::nullopt;
  return monitors[monitor - 1];
}

std::optional<Point> cursor_position() {
  std::unique_lock<std::mutex> lock;
  Display* display = x11::query_display(lock);
  if (display == nullptr) return std::nullopt;
  Window root_return = 0;
  Window child = 0;
  int root_x = 0;
  int root_y = 0;
  int win_x = 0;
  int win_y = 0;
  unsigned mask = 0;
  if (!XQueryPointer(display, DefaultRootWindow(display), &root_return, &child, &root_x, &root_y, &win_x, &win_y,
                     &mask))
    return std::nullopt;
  return Point{root_x, root_y};
}

bool pointer_motion_events() {
  start_watch();
  return watch().motion.load();
}

bool wait_pointer_moved(std::chrono::milliseconds timeout) {
  if (!pointer_motion_events()) return false;
  Watch& w = watch();
  std::unique_lock<std::mutex> guard(w.lock);
  const bool moved =
      w.changed.wait_for(guard, timeout, [&w] { return w.motions != w.seen || !w.motion.load(); }) &&
      w.motions != w.seen;
  w.seen = w.motions;
  return moved;
}

}  // namespace platform
