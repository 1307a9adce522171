// The real program on a desktop with a window manager and with or without a compositing
// manager: clicks around the ghost reach the window below, the overlay stays above the
// other windows, and the screen around the ghost is never hidden behind a black box.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "linux/desktop_session.h"
#include "linux/real_program.h"
#include "support/test_support.h"

namespace velorin {
namespace {

using test::DesktopKind;
using test::XWindowInfo;

// The colour of the user's window under the overlay: anything but black.
constexpr unsigned long kDesk = 0x3366CC;

class DesktopLinux : public test::RealProgramTest, public ::testing::WithParamInterface<DesktopKind> {
 protected:
  void SetUp() override {
    RealProgramTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    env.set("VELORIN_BACKEND_URL", "");
    // A user who has seen the intro.
    test::write_file(folders.roaming() / "onboarded", "");
    session.emplace(display, GetParam());
    if (!session->missing().empty()) GTEST_SKIP() << session->missing() << " is not installed";
    ASSERT_TRUE(session->ready()) << GetParam().name << " did not start";
  }
  void TearDown() override {
    for (const pid_t pid : started) {
      if (pid > 0) kill(pid, SIGKILL);
    }
    for (const pid_t pid : started) {
      if (pid > 0) waitpid(pid, nullptr, 0);
    }
    started.clear();
    if (user_window != 0) XDestroyWindow(display, user_window);
    session.reset();
    RealProgramTest::TearDown();
  }

  // The user's window: most of the screen, one plain colour, listening for clicks.
  void open_user_window() {
    user_window = XCreateSimpleWindow(display, DefaultRootWindow(display), 60, 60, 1800, 960, 0, 0, kDesk);
    XStoreName(display, user_window, "user-window");
    XSelectInput(display, user_window, ButtonPressMask | ExposureMask);
    XMapWindow(display, user_window);
    XSync(display, False);
    ASSERT_TRUE(test::window_eventually(display, "user-window", [](const XWindowInfo& w) { return w.viewable; },
                                        std::chrono::seconds(20)));
  }

  void start() {
    started.push_back(launch());
    ASSERT_TRUE(wait_for_log("INFO bureau Windows prêt")) << log_text();
    ASSERT_TRUE(test::window_eventually(display, "velorin-overlay", [](const XWindowInfo& w) { return w.viewable; },
                                        std::chrono::seconds(20)));
  }

  std::optional<XWindowInfo> overlay() {
    return test::find_window(display, DefaultRootWindow(display), "velorin-overlay");
  }

  // The title of the top-level window that takes the pointer's input where it is.
  std::string window_under_pointer() {
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rx, &ry, &wx, &wy, &mask);
    std::string title = std::to_string(child);
    char* name = nullptr;
    if (child != 0 && XFetchName(display, child, &name) && name != nullptr) {
      title += " " + std::string(name);
      XFree(name);
    }
    return title + " at " + std::to_string(rx) + "," + std::to_string(ry);
  }

  // Whether the window manager lists the window among those it manages (the taskbars' source).
  bool in_client_list(Window window) {
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_CLIENT_LIST", False), 0,
                           1024, False, XA_WINDOW, &type, &format, &n, &after, &data) != Success ||
        data == nullptr)
      return false;
    bool found = false;
    for (unsigned long i = 0; i < n; ++i) found = found || reinterpret_cast<Window*>(data)[i] == window;
    XFree(data);
    return found;
  }

  // The overlay once it stood still for three looks in a row.
  std::optional<XWindowInfo> settled_overlay() {
    std::optional<XWindowInfo> last;
    int still = 0;
    const bool settled = test::eventually(
        [&] {
          const auto now = overlay();
          still = (now && last && now->x == last->x && now->y == last->y) ? still + 1 : 0;
          last = now;
          return still >= 3;
        },
        std::chrono::seconds(30));
    return settled ? last : std::nullopt;
  }

  // The top-level window (a child of the root: the window itself or its frame) holding it.
  Window top_level(Window window) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    for (;;) {
      if (!XQueryTree(display, window, &root, &parent, &children, &count)) return 0;
      if (children != nullptr) XFree(children);
      if (parent == root) return window;
      window = parent;
    }
  }

  // Whether the first window lies above the second in the root's stacking order.
  bool stacked_above(Window upper, Window lower) {
    const Window a = top_level(upper);
    const Window b = top_level(lower);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return false;
    int ia = -1, ib = -1;  // bottom to top
    for (unsigned i = 0; i < count; ++i) {
      if (children[i] == a) ia = static_cast<int>(i);
      if (children[i] == b) ib = static_cast<int>(i);
    }
    if (children != nullptr) XFree(children);
    return ia >= 0 && ib >= 0 && ia > ib;
  }

  // Clicks at the point and waits until the user's window hears it.
  bool click_reaches_user_window(int x, int y) {
    XEvent event;
    while (XCheckWindowEvent(display, user_window, ButtonPressMask, &event)) {
    }
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
    return test::eventually(
        [&] {
          XSync(display, False);
          return XCheckWindowEvent(display, user_window, ButtonPressMask, &event) == True;
        },
        std::chrono::seconds(5));
  }

  unsigned long pixel_at(int x, int y) {
    XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return 0;
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
  }

  std::optional<test::DesktopSession> session;
  Window user_window = 0;
};

}  // namespace
}  // namespace velorin

namespace velorin::test {
// Names the desktop in the messages of a failed test.
void PrintTo(const DesktopKind& kind, std::ostream* out) { *out << kind.name; }
}  // namespace velorin::test

namespace velorin {
namespace {

std::string kind_name(const ::testing::TestParamInfo<DesktopKind>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(WindowManagers, DesktopLinux, ::testing::ValuesIn(test::desktop_kinds()), kind_name);

// Points around the ghost's centre, outside its body and away from where a bubble shows
// (to the right of the ghost, above or below it), inside the overlay both where it is and
// where it goes when the ghost follows the pointer there. In this order the ghost stays on
// the screen and the pointer turns back too seldom to make it dizzy.
constexpr std::pair<int, int> kAround[] = {{-300, -250}, {250, 0}, {-300, 250}, {0, -220}, {-250, 0}, {-150, -200}};

TEST_P(DesktopLinux, ClicksAroundTheGhostReachTheWindowBelowAndTheOverlayStaysOnTop) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(open_user_window());
  const auto o = overlay();
  ASSERT_TRUE(o);
  // Opened after the overlay, and so raised by the manager: the overlay goes back on top.
  EXPECT_TRUE(test::eventually([&] { return stacked_above(o->id, user_window); }, std::chrono::seconds(10)))
      << GetParam().name;
  // Never framed: the frame would take the clicks that the overlay lets through. Not one
  // of the manager's windows either, and so in no taskbar.
  EXPECT_EQ(top_level(o->id), o->id);
  EXPECT_FALSE(in_client_list(o->id));
  // The notices of the missing tray (and compositor) may hold the ghost where it started.
  XTestFakeMotionEvent(display, -1, 870, 465, CurrentTime);
  XSync(display, False);

  for (const auto& [dx, dy] : kAround) {
    // The ghost follows the pointer, or a bubble holds it: either way it comes to rest.
    const auto now = settled_overlay();
    ASSERT_TRUE(now) << log_text();
    const int x = now->x + 450 + dx;
    const int y = now->y + 380 + dy;
    // On the user's window, not on its frame.
    const auto user = test::find_window(display, DefaultRootWindow(display), "user-window");
    ASSERT_TRUE(user && x > user->x && x < user->x + user->width && y > user->y && y < user->y + user->height);
    EXPECT_TRUE(click_reaches_user_window(x, y))
        << GetParam().name << " at " << dx << "," << dy << " from " << now->x << "," << now->y << ", under the pointer "
        << window_under_pointer() << "\n"
        << log_text();
  }
  // The overlay never took the focus from the user's window.
  EXPECT_FALSE(overlay()->accepts_input);
}

// No tray on these desktops: the notice that says so holds the ghost still from the
// start. The window manager must not have placed the overlay somewhere else first.
TEST_P(DesktopLinux, StartsBesideThePointerWhileTheNoTrayNoticeHoldsIt) {
  XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, 600, 400);
  XSync(display, False);
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(wait_for_log("INFO pas de zone de notification : le velorin le dit dans la bulle", std::chrono::seconds(60)))
      << log_text();
  std::optional<XWindowInfo> at;
  EXPECT_TRUE(test::eventually([&] {
    at = overlay();
    return at && std::abs(at->x + 450 - 690) <= 3 && std::abs(at->y + 380 - 475) <= 3;
  })) << GetParam().name << ": overlay at " << (at ? at->x : -1) << "," << (at ? at->y : -1);
  EXPECT_TRUE(test::eventually([&] { return test::ghost_body_pixels(display, 690, 475) > 600; }));
  EXPECT_LT(test::ghost_body_pixels(display, 960, 540), 50);
}

// Points of the overlay away from the ghost and from where a bubble can show.
constexpr std::pair<int, int> kAway[] = {{-400, -330}, {400, -330}, {-400, 330}, {400, 330}, {0, -250}, {-200, 0}};

TEST_P(DesktopLinux, TheScreenAroundTheGhostShowsTheWindowBelow) {
  ASSERT_NO_FATAL_FAILURE(open_user_window());
  ASSERT_NO_FATAL_FAILURE(start());
  // Wherever the ghost rests (a notice may hold it where it started).
  XTestFakeMotionEvent(display, -1, 870, 465, CurrentTime);
  XSync(display, False);
  const auto rest = settled_overlay();
  ASSERT_TRUE(rest) << log_text();
  const int gx = rest->x + 450;
  const int gy = rest->y + 380;
  const auto desk_shows = [&] {
    for (const auto& [dx, dy] : kAway)
      if (pixel_at(gx + dx, gy + dy) != kDesk) return false;
    return true;
  };
  EXPECT_TRUE(test::eventually(desk_shows, std::chrono::seconds(20)))
      << GetParam().name << ": " << std::hex << pixel_at(gx - 400, gy - 330);
  // The ghost itself is drawn.
  EXPECT_TRUE(test::eventually([&] { return test::ghost_body_pixels(display, gx, gy) > 600; }));
  const std::string told = "INFO pas de compositeur : le velorin le dit dans la bulle";
  if (GetParam().compositor) {
    EXPECT_FALSE(has_log("pas de compositeur")) << log_text();
    if (!session->stop_compositor()) return;  // the manager's own compositor stays
    // The compositor went away: the overlay is cut down at once, and the user told why.
    EXPECT_TRUE(wait_for_log("INFO compositeur arrêté")) << log_text();
    EXPECT_TRUE(test::eventually(desk_shows, std::chrono::seconds(20))) << std::hex << pixel_at(gx - 400, gy - 330);
  }
  EXPECT_TRUE(wait_for_log(told, std::chrono::seconds(60))) << log_text();
  EXPECT_EQ(count_in_log(told), 1u);
}

}  // namespace
}  // namespace velorin
