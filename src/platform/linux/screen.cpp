#include "platform/screen.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <thread>
#include <unordered_map>

#include "platform/env.h"
#include "platform/linux/x11_display.h"
#include "util/utf.h"

namespace platform {
namespace {

unsigned shift_of(unsigned long mask) {
  unsigned shift = 0;
  while (mask != 0 && (mask & 1) == 0) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

// One colour channel of a pixel value scaled to 8 bits, whatever the visual's mask width.
std::uint8_t channel(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  const unsigned shift = shift_of(mask);
  const unsigned long max = mask >> shift;
  return static_cast<std::uint8_t>(((pixel & mask) >> shift) * 255 / max);
}

// The image's rows into tight BGRX. The usual 24-bit TrueColor layout of a little-endian
// server is already that and is copied row by row.
void read_pixels(XImage* image, ScreenPixels& out) {
  const std::size_t row_bytes = std::size_t{out.width} * 4;
  const bool direct = image->bits_per_pixel == 32 && image->byte_order == LSBFirst && image->red_mask == 0xff0000 &&
                      image->green_mask == 0xff00 && image->blue_mask == 0xff;
  if (direct && std::size_t(image->bytes_per_line) == row_bytes) {
    out.bgrx.assign(image->data, image->data + row_bytes * out.height);  // no zero fill first
    return;
  }
  out.bgrx.resize(row_bytes * out.height);
  if (direct) {
    for (std::uint32_t y = 0; y < out.height; ++y)
      std::memcpy(out.bgrx.data() + y * row_bytes, image->data + std::size_t(y) * image->bytes_per_line, row_bytes);
    return;
  }
  for (std::uint32_t y = 0; y < out.height; ++y) {
    std::uint8_t* row = out.bgrx.data() + y * row_bytes;
    for (std::uint32_t x = 0; x < out.width; ++x) {
      const unsigned long pixel = XGetPixel(image, static_cast<int>(x), static_cast<int>(y));
      row[x * 4 + 0] = channel(pixel, image->blue_mask);
      row[x * 4 + 1] = channel(pixel, image->green_mask);
      row[x * 4 + 2] = channel(pixel, image->red_mask);
      row[x * 4 + 3] = 0;
    }
  }
}

// The shared memory segment (MIT-SHM) of the last copy, kept attached between copies: making
// one costs a segment, two round trips to the server and the mapping on both sides each time.
// Its pages (a monitor's worth of memory, and the picture) are handed back to the system once
// no copy has been made for kQuietTime (see forget_pixels): questions come minutes apart, and
// pages taken back cost the next question the faults of a whole monitor on both sides.
// Guarded by the query connection's lock.
struct KeptSegment {
  Display* display = nullptr;
  XShmSegmentInfo segment{};
  XImage* image = nullptr;
  std::size_t size = 0;
  bool holds_pixels = false;
  std::chrono::steady_clock::time_point last_copy;
  bool forget_pending = false;
};

constexpr auto kQuietTime = std::chrono::minutes(3);

KeptSegment& kept() {
  static KeptSegment segment;
  return segment;
}

void release_segment(KeptSegment& kept) {
  if (kept.image == nullptr) return;
  XShmDetach(kept.display, &kept.segment);
  XSync(kept.display, False);
  kept.image->data = nullptr;  // the segment is not Xlib's to free
  XDestroyImage(kept.image);
  shmdt(kept.segment.shmaddr);
  kept.image = nullptr;
  kept.segment = {};
  kept.size = 0;
  kept.holds_pixels = false;
}

// The pages go back to the system (on both sides, the segment being one object), the
// attachment stays; the next copy gets fresh zeroed pages. Where the kernel cannot do that,
// the segment goes altogether.
void forget_pixels(KeptSegment& kept) {
  if (kept.image == nullptr || !kept.holds_pixels) return;
  kept.holds_pixels = false;
  if (madvise(kept.segment.shmaddr, kept.size, MADV_REMOVE) != 0) release_segment(kept);
}

gboolean forget_when_quiet(gpointer) {
  std::unique_lock<std::mutex> lock;
  x11::query_display(lock);
  KeptSegment& segment = kept();
  if (segment.holds_pixels && std::chrono::steady_clock::now() - segment.last_copy < kQuietTime)
    return G_SOURCE_CONTINUE;
  forget_pixels(segment);
  segment.forget_pending = false;
  return G_SOURCE_REMOVE;
}

// Copies within a few minutes of each other (a question, its follow-ups, the next question)
// share the pages; after a quiet while they are forgotten, on the default main context (the
// program's event loop).
void forget_later(KeptSegment& kept) {
  kept.holds_pixels = true;
  kept.last_copy = std::chrono::steady_clock::now();
  if (kept.forget_pending) return;
  kept.forget_pending = true;
  g_timeout_add(static_cast<guint>(std::chrono::milliseconds(kQuietTime).count() / 2), forget_when_quiet, nullptr);
}

// A segment of the area's size, attached to the server; null when the server cannot do it
// here (a remote display, no extension, no segment).
XImage* attached_image(Display* display, const ScreenArea& area) {
  KeptSegment& segment = kept();
  if (segment.image != nullptr && segment.display == display && segment.image->width == area.width &&
      segment.image->height == area.height)
    return segment.image;
  release_segment(segment);
  if (!XShmQueryExtension(display)) return nullptr;
  const int screen = DefaultScreen(display);
  XImage* image = XShmCreateImage(display, DefaultVisual(display, screen), static_cast<unsigned>(DefaultDepth(display, screen)),
                                  ZPixmap, nullptr, &segment.segment, static_cast<unsigned>(area.width),
                                  static_cast<unsigned>(area.height));
  if (image == nullptr) return nullptr;
  const std::size_t size = std::size_t(image->bytes_per_line) * std::size_t(image->height);
  segment.segment.shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
  void* memory = segment.segment.shmid < 0 ? reinterpret_cast<void*>(-1) : shmat(segment.segment.shmid, nullptr, 0);
  if (memory == reinterpret_cast<void*>(-1)) {
    if (segment.segment.shmid >= 0) shmctl(segment.segment.shmid, IPC_RMID, nullptr);
    XDestroyImage(image);
    segment.segment = {};
    return nullptr;
  }
  segment.segment.shmaddr = image->data = static_cast<char*>(memory);
  segment.segment.readOnly = False;
  const bool attached = XShmAttach(display, &segment.segment) != 0;
  if (attached) XSync(display, False);
  // Marked for removal at once: it goes away when both sides have let go, even if this
  // process dies in between.
  shmctl(segment.segment.shmid, IPC_RMID, nullptr);
  if (!attached) {
    image->data = nullptr;
    XDestroyImage(image);
    shmdt(memory);
    segment.segment = {};
    return nullptr;
  }
  segment.display = display;
  segment.image = image;
  segment.size = size;
  return image;
}

// The copy through the kept segment, which spares the server from sending the picture over
// the socket; the image stays the segment's, valid until the lock is let go. Null when the
// server cannot do it here: the caller then asks for the pixels the plain way.
XImage* copy_shared(Display* display, const ScreenArea& area) {
  XImage* image = attached_image(display, area);
  if (image == nullptr) return nullptr;
  if (XShmGetImage(display, DefaultRootWindow(display), image, area.x, area.y, AllPlanes) == 0) {
    release_segment(kept());  // a fresh one next time
    return nullptr;
  }
  return image;
}

// The usual 24-bit TrueColor layout of a little-endian server: already blue, green, red,
// unused.
bool is_bgrx(const XImage* image) {
  return image->bits_per_pixel == 32 && image->byte_order == LSBFirst && image->red_mask == 0xff0000 &&
         image->green_mask == 0xff00 && image->blue_mask == 0xff;
}

// ---------------------------------------------------------------- the window in front

Window top_level(Display* display, Window window) {
  const Window root = DefaultRootWindow(display);
  for (int depth = 0; depth < 64 && window != None && window != root; ++depth) {
    Window root_return = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root_return, &parent, &children, &count)) return None;
    if (children != nullptr) XFree(children);
    if (parent == root) return window;
    window = parent;
  }
  return None;
}

bool has_wm_state(Display* display, Window window) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  const bool found = XGetWindowProperty(display, window, XInternAtom(display, "WM_STATE", False), 0, 0, False,
                                        AnyPropertyType, &actual, &format, &count, &after, &data) == Success &&
                     actual != None;
  if (data != nullptr) XFree(data);
  return found;
}

// Under a window manager that puts frames around the programs' windows, the program's own
// window (the one with WM_STATE) is found below the frame.
Window client_of(Display* display, Window window) {
  if (has_wm_state(display, window)) return window;
  std::deque<std::pair<Window, int>> queue{{window, 0}};
  while (!queue.empty()) {
    const auto [current, depth] = queue.front();
    queue.pop_front();
    Window root_return = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, current, &root_return, &parent, &children, &count)) continue;
    for (unsigned i = 0; i < count; ++i) {
      if (has_wm_state(display, children[i])) {
        const Window found = children[i];
        XFree(children);
        return found;
      }
      if (depth < 3) queue.emplace_back(children[i], depth + 1);
    }
    if (children != nullptr) XFree(children);
  }
  return window;
}

std::string read_utf8_property(Display* display, Window window, const char* property) {
  std::string text;
  Atom actual = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, XInternAtom(display, property, False), 0, 4096, False,
                         XInternAtom(display, "UTF8_STRING", False), &actual, &format, &count, &after,
                         &data) == Success &&
      data != nullptr && format == 8)
    text.assign(reinterpret_cast<const char*>(data), count);
  if (data != nullptr) XFree(data);
  return text;
}

std::string read_wm_name(Display* display, Window window) {
  XTextProperty property{};
  std::string text;
  if (!XGetWMName(display, window, &property) || property.value == nullptr) return text;
  char** list = nullptr;
  int count = 0;
  if (Xutf8TextPropertyToTextList(display, &property, &list, &count) >= Success && list != nullptr) {
    if (count > 0 && list[0] != nullptr) text = list[0];
    XFreeStringList(list);
  }
  XFree(property.value);
  return text;
}

// The title as the Windows build reads it: at most 511 UTF-16 units, every broken sequence
// (one cut in two at that limit included) shown as U+FFFD.
std::string clip_title(const std::string& text) {
  std::u16string units = util::utf8_to_utf16(text);
  if (units.size() > 511) units.resize(511);
  return util::utf16_to_utf8(units);
}

std::string host_name() {
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

// The file name of the program behind the window, when it runs on this machine.
std::string program_file(Display* display, Window window) {
  const auto pid = x11::read_property32(display, window, "_NET_WM_PID", XA_CARDINAL);
  if (pid.empty() || pid[0] == 0) return {};
  // A pid means nothing for a window whose program runs on another machine.
  XTextProperty machine{};
  if (XGetWMClientMachine(display, window, &machine) && machine.value != nullptr) {
    const std::string owner(reinterpret_cast<const char*>(machine.value), machine.nitems);
    XFree(machine.value);
    if (owner != host_name()) return {};
  }
  const std::string link = "/proc/" + std::to_string(pid[0]) + "/exe";
  char target[PATH_MAX] = {};
  const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
  if (n <= 0) return {};
  std::string path(target, static_cast<std::size_t>(n));
  const auto slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (!util::is_valid_utf8(name)) name = util::utf16_to_utf8(util::utf8_to_utf16(name));
  gchar* lower = g_utf8_strdown(name.c_str(), static_cast<gssize>(name.size()));
  std::string result = lower != nullptr ? lower : "";
  g_free(lower);
  return result;
}

std::optional<ScreenArea> frame_of(Display* display, Window window) {
  Window root = None;
  int x = 0;
  int y = 0;
  unsigned width = 0;
  unsigned height = 0;
  unsigned border = 0;
  unsigned depth = 0;
  if (!XGetGeometry(display, window, &root, &x, &y, &width, &height, &border, &depth)) return std::nullopt;
  int root_x = 0;
  int root_y = 0;
  Window child = None;
  if (!XTranslateCoordinates(display, window, root, 0, 0, &root_x, &root_y, &child)) return std::nullopt;
  // The decorations the window manager draws around it: left, right, top, bottom.
  auto extents = x11::read_property32(display, window, "_NET_FRAME_EXTENTS", XA_CARDINAL);
  if (extents.size() < 4) extents.assign(4, 0);
  const auto e = [&](std::size_t i) { return static_cast<std::int64_t>(static_cast<std::uint32_t>(extents[i])); };
  const auto clamp = [](std::int64_t v) {
    return static_cast<std::int32_t>(std::min<std::int64_t>(std::max<std::int64_t>(v, INT32_MIN), INT32_MAX));
  };
  return ScreenArea{clamp(root_x - e(0)), clamp(root_y - e(2)), clamp(std::int64_t{width} + e(0) + e(1)),
                    clamp(std::int64_t{height} + e(2) + e(3))};
}

// ---------------------------------------------------------------- private files

std::string system_error(int code) { return std::strerror(code); }

// The folder exists (made 0700 when missing), is a real folder (not a link) of this user,
// and nobody else may enter it. A folder of the program's own that is open to others is
// closed (create); a folder of the session (not create) is only checked.
util::Result<void> check_private(const std::filesystem::path& folder, bool create) {
  if (create && mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return util::fail(folder.string() + " : " + system_error(errno));
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return util::fail(folder.string() + " : " + system_error(errno));
  struct stat info {};
  bool fine = fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid();
  if (fine && (info.st_mode & 077) != 0) fine = create && fchmod(fd, 0700) == 0;
  close(fd);
  if (!fine) return util::fail(folder.string() + " : " + system_error(EACCES));
  return {};
}

}  // namespace

void forget_screen_pixels() {
  std::unique_lock<std::mutex> lock;
  x11::query_display(lock);
  forget_pixels(kept());
}

void release_screen_copies() {
  std::unique_lock<std::mutex> lock;
  x11::query_display(lock);
  release_segment(kept());
}

namespace {

util::Error no_display() { return util::fail("pas de connexion à l'écran X", util::ErrorKind::refused); }

// The plain copy over the socket; the caller holds the lock.
util::Result<ScreenPixels> copy_plain(Display* display, const ScreenArea& area) {
  ScreenPixels pixels;
  pixels.width = static_cast<std::uint32_t>(area.width);
  pixels.height = static_cast<std::uint32_t>(area.height);
  XImage* image = XGetImage(display, DefaultRootWindow(display), area.x, area.y, static_cast<unsigned>(area.width),
                            static_cast<unsigned>(area.height), AllPlanes, ZPixmap);
  if (image == nullptr) {
    return util::fail_call("XGetImage", 0,
                           "XGetImage " + std::to_string(area.width) + "x" + std::to_string(area.height) + "+" +
                               std::to_string(area.x) + "+" + std::to_string(area.y));
  }
  const bool whole = image->width == area.width && image->height == area.height;
  if (whole) read_pixels(image, pixels);
  XDestroyImage(image);
  if (!whole) return util::fail("copie d'écran incomplète", util::ErrorKind::malformed);
  return pixels;
}

// Through the kept segment when it can, else over the socket; the caller holds the lock.
util::Result<ScreenPixels> copy_locked(Display* display, const ScreenArea& area) {
  if (XImage* image = copy_shared(display, area)) {
    ScreenPixels pixels;
    pixels.width = static_cast<std::uint32_t>(area.width);
    pixels.height = static_cast<std::uint32_t>(area.height);
    read_pixels(image, pixels);
    forget_later(kept());
    return pixels;
  }
  return copy_plain(display, area);
}

}  // namespace

util::Result<ScreenPixels> copy_screen(const ScreenArea& area) {
  std::unique_lock<std::mutex> lock;
  Display* display = x11::query_display(lock);
  if (display == nullptr) return no_display();
  return copy_locked(display, area);
}

util::Result<void> read_screen(const ScreenArea& area, const std::function<void(const ScreenView&)>& use) {
  std::unique_lock<std::mutex> lock;
  Display* display = x11::query_display(lock);
  if (display == nullptr) return no_display();
  if (XImage* image = copy_shared(display, area); image != nullptr && is_bgrx(image)) {
    // Read in place, under the lock that keeps the segment.
    use({static_cast<std::uint32_t>(area.width), static_cast<std::uint32_t>(area.height),
         static_cast<std::size_t>(image->bytes_per_line), reinterpret_cast<const std::uint8_t*>(image->data)});
    forget_later(kept());
    return {};
  }
  // Another layout, or no shared memory: a copy of the program's own in blue, green, red, unused.
  auto pixels = copy_locked(display, area);
  if (!pixels) return std::move(pixels).failure();
  lock.unlock();
  use({pixels->width, pixels->height, std::size_t{pixels->width} * 4, pixels->bgrx.data()});
  return {};
}

namespace {

// ---------------------------------------------------------------- our windows leaving the screen

// A window that leaves the screen does not take its pixels with it: without a compositor they
// stay until the windows under them paint themselves again (on the exposure the server sends
// them), with one until the compositor paints the place again. Both are heard here, on a
// connection of its own: the top-level windows' unmapping, moves and destruction, and every
// repaint of the screen (DAMAGE on the root window, which reports the drawing of every window
// drawn straight to the screen, the compositor's included), in the order the server made them.
class ScreenWatch {
 public:
  static ScreenWatch& get() {
    // Never destroyed: its thread runs to the end of the process.
    static ScreenWatch* watch = new ScreenWatch();
    return *watch;
  }

  using Clock = std::chrono::steady_clock;

  // Whether the watch runs (a display with the DAMAGE extension).
  bool running() const { return running_; }

  // When it started to listen.
  Clock::time_point started() const { return started_; }

  struct State {
    std::vector<ScreenArea> stale;  // of the windows asked about
    std::vector<ScreenArea> shown;  // the places of those still shown
  };

  // The windows asked about: the handles and every top-level window (a manager's frame)
  // they were seen in.
  State state_of(const std::vector<Window>& windows) {
    std::lock_guard<std::mutex> guard(lock_);
    State state;
    const auto ours = [&](Window w) {
      for (const Window own : windows) {
        if (w == own) return true;
        const auto frames = frames_.find(own);
        if (frames != frames_.end() && std::find(frames->second.begin(), frames->second.end(), w) != frames->second.end())
          return true;
      }
      return false;
    };
    for (const auto& [window, top] : tops_)
      if (top.mapped && ours(window)) state.shown.push_back(top.area);
    for (const auto& [window, rects] : stale_)
      if (ours(window)) state.stale.insert(state.stale.end(), rects.begin(), rects.end());
    return state;
  }

  // Places to wait for as if the windows had just left them (what was never heard of).
  void add_stale(Window window, const std::vector<ScreenArea>& areas) {
    std::lock_guard<std::mutex> guard(lock_);
    for (const auto& area : areas) push_stale(window, area);
  }

  // Waits for a change heard, up to the deadline.
  void wait_change(std::chrono::steady_clock::time_point until) {
    std::unique_lock<std::mutex> guard(lock_);
    const auto seen = changes_;
    changed_.wait_until(guard, until, [&] { return changes_ != seen; });
  }

 private:
  struct Top {
    ScreenArea area;
    bool mapped = false;
  };
  // Beyond this many places left by one window, they become the one rectangle around them
  // (the ghost follows the pointer in many small moves).
  static constexpr std::size_t kMostPlaces = 32;

  ScreenWatch() {
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) return;
    int error_base = 0;
    if (!XDamageQueryExtension(display_, &damage_event_, &error_base) ||
        !XFixesQueryExtension(display_, &error_base, &error_base)) {
      XCloseDisplay(display_);
      display_ = nullptr;
      return;
    }
    int major = 1, minor = 1;
    XDamageQueryVersion(display_, &major, &minor);
    const Window root = DefaultRootWindow(display_);
    screen_width_ = DisplayWidth(display_, DefaultScreen(display_));
    screen_height_ = DisplayHeight(display_, DefaultScreen(display_));
    // The root's own size changes too (a monitor added).
    XSelectInput(display_, root, SubstructureNotifyMask | StructureNotifyMask);
    // Every repaint as its own rectangle, in the order of the unmapping and the moves.
    XDamageCreate(display_, root, XDamageReportRawRectangles);
    XSync(display_, False);
    scan();
    running_ = true;
    std::thread([this] { run(); }).detach();
  }

  static ScreenArea area_of(int x, int y, int width, int height, int border) {
    return {x, y, width + 2 * border, height + 2 * border};
  }

  // The top-level windows as they are now, read on the query connection (whose errors are
  // tolerated: a window may vanish while it is read); the events heard after it correct it.
  void scan() {
    std::unique_lock<std::mutex> query;
    Display* display = x11::query_display(query);
    if (display == nullptr) return;
    Window root_return = None, parent = None;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count)) return;
    std::lock_guard<std::mutex> guard(lock_);
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes a{};
      if (!XGetWindowAttributes(display, children[i], &a)) continue;
      tops_[children[i]] = {area_of(a.x, a.y, a.width, a.height, a.border_width), a.map_state != IsUnmapped};
    }
    if (children != nullptr) XFree(children);
  }

  static std::vector<ScreenArea> subtract(const ScreenArea& a, const ScreenArea& b) {
    const std::int64_t ax2 = std::int64_t{a.x} + a.width, ay2 = std::int64_t{a.y} + a.height;
    const std::int64_t bx2 = std::int64_t{b.x} + b.width, by2 = std::int64_t{b.y} + b.height;
    const std::int64_t ix1 = std::max<std::int64_t>(a.x, b.x), iy1 = std::max<std::int64_t>(a.y, b.y);
    const std::int64_t ix2 = std::min(ax2, bx2), iy2 = std::min(ay2, by2);
    if (ix1 >= ix2 || iy1 >= iy2) return {a};
    std::vector<ScreenArea> out;
    const auto add = [&](std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2) {
      if (x1 < x2 && y1 < y2)
        out.push_back({static_cast<std::int32_t>(x1), static_cast<std::int32_t>(y1), static_cast<std::int32_t>(x2 - x1),
                       static_cast<std::int32_t>(y2 - y1)});
    };
    add(a.x, a.y, ax2, iy1);   // above
    add(a.x, iy2, ax2, ay2);   // below
    add(a.x, iy1, ix1, iy2);   // left
    add(ix2, iy1, ax2, iy2);   // right
    return out;
  }

  // Under the lock.
  void push_stale(Window window, ScreenArea area) {
    // Only what lies on the screen can be painted again.
    const std::int64_t right = std::min<std::int64_t>(std::int64_t{area.x} + area.width, screen_width_);
    const std::int64_t bottom = std::min<std::int64_t>(std::int64_t{area.y} + area.height, screen_height_);
    area.x = std::max(area.x, 0);
    area.y = std::max(area.y, 0);
    area.width = static_cast<std::int32_t>(std::max<std::int64_t>(0, right - area.x));
    area.height = static_cast<std::int32_t>(std::max<std::int64_t>(0, bottom - area.y));
    if (area.width <= 0 || area.height <= 0) return;
    auto& rects = stale_[window];
    rects.push_back(area);
    if (rects.size() <= kMostPlaces) return;
    std::int64_t x1 = INT32_MAX, y1 = INT32_MAX, x2 = INT32_MIN, y2 = INT32_MIN;
    for (const auto& r : rects) {
      x1 = std::min<std::int64_t>(x1, r.x);
      y1 = std::min<std::int64_t>(y1, r.y);
      x2 = std::max(x2, std::int64_t{r.x} + r.width);
      y2 = std::max(y2, std::int64_t{r.y} + r.height);
    }
    rects = {{static_cast<std::int32_t>(x1), static_cast<std::int32_t>(y1), static_cast<std::int32_t>(x2 - x1),
              static_cast<std::int32_t>(y2 - y1)}};
  }

  void painted(const ScreenArea& area) {
    for (auto it = stale_.begin(); it != stale_.end();) {
      std::vector<ScreenArea> left;
      for (const auto& r : it->second) {
        auto rest = subtract(r, area);
        left.insert(left.end(), rest.begin(), rest.end());
      }
      it->second = std::move(left);
      it = it->second.empty() ? stale_.erase(it) : std::next(it);
    }
  }

  void handle(const XEvent& event) {
    const Window root = DefaultRootWindow(display_);
    switch (event.type) {
      case MapNotify:
        if (event.xmap.event == root) tops_[event.xmap.window].mapped = true;
        break;
      case UnmapNotify:
        if (event.xunmap.event == root) {
          Top& top = tops_[event.xunmap.window];
          if (top.mapped) push_stale(event.xunmap.window, top.area);
          top.mapped = false;
        }
        break;
      case DestroyNotify:
        if (event.xdestroywindow.event == root) {
          const auto it = tops_.find(event.xdestroywindow.window);
          if (it != tops_.end()) {
            if (it->second.mapped) push_stale(it->first, it->second.area);
            tops_.erase(it);
          }
        }
        break;
      case ConfigureNotify:
        if (event.xconfigure.window == root) {
          screen_width_ = event.xconfigure.width;
          screen_height_ = event.xconfigure.height;
        } else if (event.xconfigure.event == root) {
          const XConfigureEvent& c = event.xconfigure;
          Top& top = tops_[c.window];
          const ScreenArea now = area_of(c.x, c.y, c.width, c.height, c.border_width);
          // A move or a shrink of a shown window leaves the rest of its old place.
          if (top.mapped)
            for (const auto& r : subtract(top.area, now)) push_stale(c.window, r);
          top.area = now;
        }
        break;
      case CreateNotify:
        if (event.xcreatewindow.parent == root) {
          const XCreateWindowEvent& c = event.xcreatewindow;
          tops_[c.window] = {area_of(c.x, c.y, c.width, c.height, c.border_width), false};
        }
        break;
      case ReparentNotify: {
        const XReparentEvent& r = event.xreparent;
        if (r.parent == root) {
          tops_[r.window] = {area_of(r.x, r.y, 0, 0, 0), false};
        } else {
          // Taken into a frame: the frame stands for the window on the screen from now on.
          auto& frames = frames_[r.window];
          if (std::find(frames.begin(), frames.end(), r.parent) == frames.end()) frames.push_back(r.parent);
          if (frames.size() > 8) frames.erase(frames.begin());
          if (r.event == root) tops_.erase(r.window);
        }
        break;
      }
      default:
        if (event.type == damage_event_ + XDamageNotify) {
          const auto& d = reinterpret_cast<const XDamageNotifyEvent&>(event);
          painted({d.area.x, d.area.y, d.area.width, d.area.height});
        }
        break;
    }
  }

  void run() {
    pollfd fd{ConnectionNumber(display_), POLLIN, 0};
    for (;;) {
      if (XPending(display_) == 0) {
        if (poll(&fd, 1, -1) < 0 && errno != EINTR) return;
        // A server that went away ends the watch quietly: Xlib would end the process on
        // reading the closed connection.
        char byte = 0;
        if ((fd.revents & (POLLERR | POLLHUP)) != 0 || recv(fd.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0) return;
        if (XPending(display_) == 0) continue;
      }
      {
        std::lock_guard<std::mutex> guard(lock_);
        while (XPending(display_) > 0) {
          XEvent event{};
          XNextEvent(display_, &event);
          handle(event);
        }
        ++changes_;
      }
      changed_.notify_all();
    }
  }

  Display* display_ = nullptr;
  int damage_event_ = 0;
  std::int64_t screen_width_ = 0;
  std::int64_t screen_height_ = 0;
  bool running_ = false;
  std::mutex lock_;
  std::condition_variable changed_;
  std::uint64_t changes_ = 0;
  std::unordered_map<Window, Top> tops_;
  std::unordered_map<Window, std::vector<Window>> frames_;
  // The places each window left that nothing has painted since.
  std::unordered_map<Window, std::vector<ScreenArea>> stale_;
  Clock::time_point started_ = Clock::now();
};

// The top-level window (a child of the root) that holds the window now, or the window itself.
Window top_of(Display* display, Window window) {
  const Window top = top_level(display, window);
  return top == None ? window : top;
}

// Asks every window under the places, down the window tree, to paint them again (an exposure
// of each; the server paints the backgrounds it holds itself), the root's included; the
// repaint is then heard like any other.
void expose_under(Display* display, Window window, int origin_x, int origin_y, const ScreenArea& area, int depth) {
  Window root_return = None, parent = None;
  Window* children = nullptr;
  unsigned count = 0;
  if (depth > 6 || !XQueryTree(display, window, &root_return, &parent, &children, &count)) return;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(display, children[i], &a) || a.map_state != IsViewable || a.c_class != InputOutput)
      continue;
    const int left = origin_x + a.x + a.border_width, top = origin_y + a.y + a.border_width;
    const int x = area.x - left, y = area.y - top;
    if (x >= a.width || y >= a.height || x + area.width <= 0 || y + area.height <= 0) continue;
    XClearArea(display, children[i], x, y, static_cast<unsigned>(area.width), static_cast<unsigned>(area.height), True);
    expose_under(display, children[i], left, top, area, depth + 1);
  }
  if (children != nullptr) XFree(children);
}

void ask_repaint(const std::vector<ScreenArea>& areas) {
  std::unique_lock<std::mutex> query;
  Display* display = x11::query_display(query);
  if (display == nullptr || areas.empty()) return;
  const Window root = DefaultRootWindow(display);
  for (const auto& area : areas) {
    XClearArea(display, root, area.x, area.y, static_cast<unsigned>(area.width), static_cast<unsigned>(area.height), True);
    expose_under(display, root, 0, 0, area, 0);
  }
  XFlush(display);
}

// The windows' own state on the query connection, until none is shown or the deadline.
bool wait_unmapped(const std::vector<Window>& windows, std::chrono::steady_clock::time_point end) {
  for (;;) {
    bool shown = false;
    {
      std::unique_lock<std::mutex> query;
      Display* display = x11::query_display(query);
      if (display == nullptr) return true;
      for (const Window window : windows) {
        XWindowAttributes a{};
        if (XGetWindowAttributes(display, window, &a) && a.map_state == IsViewable) shown = true;
      }
    }
    if (!shown) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

void watch_screen() { ScreenWatch::get(); }

ScreenLeftovers await_windows_gone(const std::vector<std::uintptr_t>& handles, const std::vector<ScreenArea>& known,
                                   std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const auto end = start + limit;
  ScreenWatch& watch = ScreenWatch::get();
  std::vector<Window> windows;
  {
    std::unique_lock<std::mutex> query;
    Display* display = x11::query_display(query);
    if (display == nullptr) return {};
    for (const auto handle : handles) {
      const auto window = static_cast<Window>(handle);
      windows.push_back(window);
      const Window top = top_of(display, window);
      if (top != window) windows.push_back(top);
    }
  }
  if (!watch.running()) {
    // No way to hear it: the windows' own state, and their places masked if one is still shown.
    ScreenLeftovers left;
    left.still_shown = !wait_unmapped(windows, end);
    if (left.still_shown) left.areas = known;
    return left;
  }
  // A watch started only now never heard the windows leave: their last known places wait
  // for a repaint asked for at once.
  const bool unheard = watch.started() >= start && !handles.empty();
  if (unheard) watch.add_stale(static_cast<Window>(handles.front()), known);
  // A repaint slow to come is asked for: once after a short while, again halfway.
  const std::array<Clock::time_point, 2> nudges{unheard ? start : start + std::min(limit / 8, std::chrono::milliseconds(120)),
                                                 start + limit / 2};
  std::size_t nudged = 0;
  for (;;) {
    const auto state = watch.state_of(windows);
    if (state.shown.empty() && state.stale.empty()) return {};
    const auto now = Clock::now();
    if (now >= end) {
      ScreenLeftovers left;
      left.still_shown = !state.shown.empty();
      left.areas = state.stale;
      left.areas.insert(left.areas.end(), state.shown.begin(), state.shown.end());
      return left;
    }
    if (nudged < nudges.size() && now >= nudges[nudged] && state.shown.empty()) {
      ask_repaint(state.stale);
      ++nudged;
    }
    auto next = end;
    if (nudged < nudges.size()) next = std::min(next, std::max(nudges[nudged], now + std::chrono::milliseconds(5)));
    watch.wait_change(next);
  }
}

std::optional<WindowDetails> window_details(std::uintptr_t handle) {
  std::unique_lock<std::mutex> lock;
  Display* display = x11::query_display(lock);
  if (display == nullptr || handle == 0) return std::nullopt;
  // A window manager names the program's own window (the one with WM_STATE) as active: it
  // is read at once, each request less being a round trip less to a display that may be
  // busy drawing. Else the focus may sit on an inner window: the details are those of its
  // top-level window, or of the program's own window inside a window manager's frame.
  Window window = static_cast<Window>(handle);
  if (!has_wm_state(display, window)) {
    window = top_level(display, window);
    if (window == None) return std::nullopt;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes)) return std::nullopt;  // gone meanwhile
    window = client_of(display, window);
  }
  WindowDetails result;
  std::string title = read_utf8_property(display, window, "_NET_WM_NAME");
  if (title.empty()) title = read_wm_name(display, window);
  result.title = clip_title(title);
  result.program_file = program_file(display, window);
  result.frame = frame_of(display, window);
  return result;
}

util::Result<std::filesystem::path> private_picture_folder() {
  // The session's runtime folder when it is what it should be (the user's own, closed to
  // others); else a folder in the user's cache.
  std::optional<std::filesystem::path> base;
  if (const auto runtime = env_var("XDG_RUNTIME_DIR"); runtime && !runtime->empty() && (*runtime)[0] == '/') {
    if (check_private(*runtime, false).ok()) base = util::path_from_utf8(*runtime);
  }
  if (!base) {
    if (const auto cache = env_var("XDG_CACHE_HOME"); cache && !cache->empty() && (*cache)[0] == '/') {
      base = util::path_from_utf8(*cache);
    } else if (const auto home = env_var("HOME"); home && !home->empty()) {
      base = util::path_from_utf8(*home) / ".cache";
    } else {
      return util::fail("HOME : " + system_error(ENOENT));
    }
    std::error_code error;
    std::filesystem::create_directories(*base, error);
    if (error) return util::fail(base->string() + " : " + error.message());
  }
  const auto folder = *base / "velorin";
  if (auto checked = check_private(folder, true); !checked) return util::fail(checked.error());
  return folder;
}

util::Result<std::filesystem::path> write_private_file(const std::filesystem::path& folder, std::string_view prefix,
                                                       std::string_view suffix, std::string_view bytes) {
  static std::atomic<std::uint64_t> counter{0};
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return util::fail(folder.string() + " : " + system_error(errno));
  int fd = -1;
  std::string name;
  for (int attempt = 0; attempt < 1000 && fd < 0; ++attempt) {
    name = std::string(prefix) + std::to_string(getpid()) + "-" + std::to_string(counter.fetch_add(1)) +
           std::string(suffix);
    fd = openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    const int error = errno;
    close(dir);
    return util::fail((folder / name).string() + " : " + system_error(error));
  }
  // Written through a buffer of 8192 bytes at a time; an interrupted write is taken up again.
  std::size_t done = 0;
  int error = 0;
  while (done < bytes.size()) {
    const std::size_t chunk = std::min<std::size_t>(8192, bytes.size() - done);
    const ssize_t n = write(fd, bytes.data() + done, chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : EIO;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    unlinkat(dir, name.c_str(), 0);
    close(dir);
    return util::fail((folder / name).string() + " : " + system_error(error));
  }
  close(dir);
  return folder / name;
}

}  // namespace platform
