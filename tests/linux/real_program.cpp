/*
 * Drives a separately started program from the outside and judges it by what the X server, its
 * exit status and its log show. The window helpers walk the X window tree afresh on each call, so
 * a test polls them through the waiting functions instead of keeping an earlier answer. The
 * fixture opens the display connection and prepares private folders before a test launches
 * anything. A launched process is ended either by waiting for its exit or by the teardown, which
 * kills the pids the test has recorded.
 */
#include "linux/real_program.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include "support/wait.h"
#include "util/utf.h"

namespace velorin::test {

// Depth first: a child's own title is compared before its descendants are searched, and the parent
// passed in is never compared itself. The title must match exactly. An empty result also covers a
// window tree that could not be queried.
std::optional<XWindowInfo> find_window(Display* display, Window parent, const std::string& title) {
  Window root = 0, up = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, parent, &root, &up, &children, &count)) return std::nullopt;
  std::optional<XWindowInfo> found;
  for (unsigned i = 0; i < count && !found; ++i) {
    char* name = nullptr;
    if (XFetchName(display, children[i], &name) && name != nullptr && title == name) {
      XWindowInfo info;
      info.id = children[i];
      XWindowAttributes attributes{};
      XGetWindowAttributes(display, children[i], &attributes);
      Window child = 0;
      // A window manager may put the window inside a frame, and the attributes' x and y would then
      // be relative to that frame. Translating the window's own 0,0 to the root gives its place on
      // the screen.
      XTranslateCoordinates(display, children[i], attributes.root, 0, 0, &info.x, &info.y, &child);
      info.width = attributes.width;
      info.height = attributes.height;
      info.viewable = attributes.map_state == IsViewable;
      Atom type = 0;
      int format = 0;
      unsigned long n = 0, after = 0;
      unsigned char* data = nullptr;
      // The length counts 32-bit units, so at most 64 states are read. Xlib hands format 32 items
      // over as longs, which is why the data can be read as an array of Atom.
      if (XGetWindowProperty(display, children[i], XInternAtom(display, "_NET_WM_STATE", False), 0, 64, False,
                             XA_ATOM, &type, &format, &n, &after, &data) == Success &&
          data != nullptr) {
        for (unsigned long k = 0; k < n; ++k) {
          char* atom = XGetAtomName(display, reinterpret_cast<Atom*>(data)[k]);
          info.states.emplace_back(atom);
          XFree(atom);
        }
        XFree(data);
      }
      if (XWMHints* hints = XGetWMHints(display, children[i])) {
        // The input field means something only when its flag is set; without the flag the default
        // of true stays.
        if (hints->flags & InputHint) info.accepts_input = hints->input != 0;
        XFree(hints);
      }
      found = info;
    }
    // Xlib allocated the name, so it is freed whether or not the title matched.
    if (name != nullptr) XFree(name);
    if (!found) found = find_window(display, children[i], title);
  }
  if (children != nullptr) XFree(children);
  return found;
}

bool eventually(const std::function<bool()>& test, std::chrono::milliseconds limit) {
  return wait_until(test, limit, std::chrono::milliseconds(100));
}

// The window is looked up again at each poll, so it may appear late, or be closed and created anew
// with another id, before the limit.
bool window_eventually(Display* display, const std::string& title,
                       const std::function<bool(const XWindowInfo&)>& test, std::chrono::milliseconds limit) {
  return eventually(
      [&] {
        const auto w = find_window(display, DefaultRootWindow(display), title);
        return w && test(*w);
      },
      limit);
}

// A fatal assertion leaves only this function; the calling test goes on unless it checks for the
// failure itself.
void run_to_end(const std::vector<std::string>& args) {
  const pid_t pid = spawn_quiet(args);
  ASSERT_GT(pid, 0);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << args[0];
}

// The viewable top-level windows with their place and size, for a failure's message.
std::string viewable_windows(Display* display) {
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  std::string text;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return text;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes a{};
    // A window can vanish between the tree query and this call; it is then left out like an
    // unmapped one.
    if (!XGetWindowAttributes(display, children[i], &a) || a.map_state != IsViewable) continue;
    text += std::to_string(children[i]) + " at " + std::to_string(a.x) + "," + std::to_string(a.y) + " " +
            std::to_string(a.width) + "x" + std::to_string(a.height) + (a.override_redirect ? " unmanaged" : "") + "\n";
  }
  if (children != nullptr) XFree(children);
  return text;
}

// A GTK popup menu window shown with its top-left near the point, or 0.
Window popup_menu_near(Display* display, int x, int y) {
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return 0;
  const Atom type = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
  const Atom popup = XInternAtom(display, "_NET_WM_WINDOW_TYPE_POPUP_MENU", False);
  Window found = 0;
  // The first match in the server's stacking order, bottom to top, wins. For the point 500,300 the
  // menu's corner may lie from 476 to 524 across and from 276 to 324 down.
  for (unsigned i = 0; i < count && found == 0; ++i) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
    Atom actual = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, children[i], type, 0, 8, False, XA_ATOM, &actual, &format, &n, &after, &data) !=
            Success ||
        data == nullptr)
      continue;
    bool is_popup = false;
    // The type property is a list in order of preference, so the popup type counts at any position
    // among the eight read.
    for (unsigned long k = 0; k < n; ++k) is_popup = is_popup || reinterpret_cast<Atom*>(data)[k] == popup;
    XFree(data);
    // The whole menu: a dozen items and more.
    if (is_popup && std::abs(attributes.x - x) <= 24 && std::abs(attributes.y - y) <= 24 && attributes.height > 200)
      found = children[i];
  }
  if (children != nullptr) XFree(children);
  return found;
}

// Pale lavender pixels of the ghost's body in the 80 x 80 square around the point.
int ghost_body_pixels(Display* display, int cx, int cy) {
  // The square covers cx - 40 to cx + 39 and must lie wholly on the root window: with cx at 30 it
  // would start at -10, the request fails and the count is 0.
  XImage* image = XGetImage(display, DefaultRootWindow(display), cx - 40, cy - 40, 80, 80, AllPlanes, ZPixmap);
  if (image == nullptr) return 0;
  int body = 0;
  for (int y = 0; y < 80; ++y) {
    for (int x = 0; x < 80; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      const int r = static_cast<int>((pixel >> 16) & 0xFF);
      const int g = static_cast<int>((pixel >> 8) & 0xFF);
      const int b = static_cast<int>(pixel & 0xFF);
      // Blue may be at most 10 below red, which keeps warm pale colours out: 200,180,230 counts,
      // while 240,200,200 does not, as 210 is less than 240.
      if (r > 150 && g > 140 && b > 170 && b + 10 >= r) ++body;
    }
  }
  XDestroyImage(image);
  return body;
}

void RealProgramTest::SetUp() {
  if (screen.name().empty()) GTEST_SKIP() << "needs Xvfb";
  // Windows of other programs may vanish while they are looked at.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  std::filesystem::create_directories(dir.path() / "run");
  // The XDG rules want the runtime folder open to its owner alone, whatever the umask gave it.
  std::filesystem::permissions(dir.path() / "run", std::filesystem::perms::owner_all);
  env.set("XDG_RUNTIME_DIR", util::path_to_utf8(dir.path() / "run"));
  env.set("XDG_CONFIG_HOME", util::path_to_utf8(dir.path() / "config"));
}

// Also runs after a skipped or failed SetUp, hence the check for a display that was never opened.
void RealProgramTest::TearDown() {
  for (const pid_t pid : started) {
    if (pid <= 0) continue;  // kill(-1) would reach every process of the user
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  if (display != nullptr) XCloseDisplay(display);
}

// The program's path goes in front as args[0]. A failed start is reported here without stopping
// the test.
pid_t RealProgramTest::launch(std::vector<std::string> args) {
  args.insert(args.begin(), VELORIN_EXE);
  const pid_t pid = spawn_quiet(args);
  EXPECT_GT(pid, 0);
  return pid;
}

int RealProgramTest::wait_exit(pid_t pid, std::chrono::seconds limit) {
  int status = 0;
  // With WNOHANG the call gives 0 while the process runs and its pid once it has ended; that same
  // call reaps it and fills in the status.
  if (wait_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, limit, std::chrono::milliseconds(50)))
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  // Past the limit the process is ended here, so that a launch that hangs is not left behind.
  if (pid > 0) {  // kill(-1) would reach every process of the user
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  return -1;
}

std::string RealProgramTest::log_text() const { return read_file(folders.local() / "state" / "velorin.log"); }

bool RealProgramTest::has_log(const std::string& needle) const {
  return log_text().find(needle) != std::string::npos;
}

// The search resumes one character further on, so overlapping matches count: "aa" is found twice
// in "aaa".
std::size_t RealProgramTest::count_in_log(const std::string& needle) const {
  const auto text = log_text();
  std::size_t count = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
  return count;
}

// The whole log is searched, so a line written before this call satisfies it at once. To wait for
// a repeat, compare counts instead.
bool RealProgramTest::wait_for_log(const std::string& needle, std::chrono::seconds limit) const {
  return eventually([&] { return has_log(needle); }, limit);
}

// The closing newline makes the window's name match to its end, so a longer name that begins the
// same way does not count.
bool RealProgramTest::wait_page_ready(const std::string& window, std::chrono::seconds limit) const {
  return wait_for_log("INFO page prête : " + window + "\n", limit);
}

}  // namespace velorin::test
