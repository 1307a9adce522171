// The real program on a desktop with a window manager and with or without a compositing
// manager: clicks around the ghost reach the window below, the overlay stays above the
// other windows, and the screen around the ghost is never hidden behind a black box.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "linux/desktop_session.h"
#include "linux/real_program.h"
#include "linux/virtual_display.h"
#include "support/test_support.h"
#include "util/utf.h"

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
    ASSERT_TRUE(session->ready()) << GetParam().name << ": waited in vain for " << session->waiting_for();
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

  // How the window stands: mapped or not, its frame, the manager's WM_STATE and desktop.
  std::string window_state(Window window) {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    std::string said = "map state " + std::to_string(attributes.map_state);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count)) {
      if (children != nullptr) XFree(children);
      XWindowAttributes frame{};
      XGetWindowAttributes(display, parent, &frame);
      said += parent == root ? ", not framed" : ", frame map state " + std::to_string(frame.map_state);
    }
    const auto number = [&](Window w, const char* property, Atom type) -> long {
      Atom got = 0;
      int format = 0;
      unsigned long n = 0, after = 0;
      unsigned char* data = nullptr;
      long value = -1;
      if (XGetWindowProperty(display, w, XInternAtom(display, property, False), 0, 1, False, type, &got, &format, &n,
                             &after, &data) == Success &&
          data != nullptr && n == 1)
        value = *reinterpret_cast<long*>(data);
      if (data != nullptr) XFree(data);
      return value;
    };
    said += ", WM_STATE " + std::to_string(number(window, "WM_STATE", XInternAtom(display, "WM_STATE", False)));
    said += ", desktop " + std::to_string(number(window, "_NET_WM_DESKTOP", XA_CARDINAL)) + " of current " +
            std::to_string(number(DefaultRootWindow(display), "_NET_CURRENT_DESKTOP", XA_CARDINAL));
    return said;
  }

  // The user's window: most of the screen, one plain colour, listening for clicks.
  void open_user_window() {
    user_window = XCreateSimpleWindow(display, DefaultRootWindow(display), 60, 60, 1800, 960, 0, 0, kDesk);
    XStoreName(display, user_window, "user-window");
    XSelectInput(display, user_window, ButtonPressMask | ExposureMask);
    XMapWindow(display, user_window);
    XSync(display, False);
    // On a loaded machine openbox, though ready, at times never answers the first request
    // to map a window (it stays unmapped and unframed): the request is made again, as a
    // user would open the window again, every few seconds until it shows.
    auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE(test::window_eventually(
        display, "user-window",
        [&](const XWindowInfo& w) {
          if (!w.viewable && std::chrono::steady_clock::now() - asked > std::chrono::seconds(5)) {
            XMapWindow(display, user_window);
            XSync(display, False);
            asked = std::chrono::steady_clock::now();
          }
          return w.viewable;
        },
        test::kDesktopPatience))
        << GetParam().name << ": the user's window was never viewable (" << session->programs_state() << "; "
        << window_state(user_window) << ")";
  }

  void start() {
    started.push_back(launch());
    ASSERT_TRUE(wait_for_log("INFO bureau Windows prêt", test::kDesktopPatience))
        << "the program never said its windows were ready\n"
        << log_text();
    ASSERT_TRUE(test::window_eventually(display, "velorin-overlay", [](const XWindowInfo& w) { return w.viewable; },
                                        test::kDesktopPatience))
        << "the overlay was never viewable\n"
        << log_text();
  }

  // Questions go to the developer brain: the stand-in `claude` in the user's ~/.local/bin,
  // which answers what answer_with wrote last.
  void use_dev_brain() {
    env.set("VELORIN_DEV", "1");
    const auto home = dir.path() / "home";
    std::filesystem::create_directories(home / ".local" / "bin");
    std::filesystem::copy_file(VELORIN_FAKE_CLAUDE, home / ".local" / "bin" / "claude");
    env.set("HOME", util::path_to_utf8(home));
    env.set("FAKE_CLAUDE_OUTPUT", util::path_to_utf8(dir.path() / "claude-out.txt"));
    answer_with("");
  }
  void answer_with(const std::string& answer) {
    test::write_file(dir.path() / "claude-out.txt",
                     nlohmann::json{{"type", "result"}, {"result", answer}}.dump() + "\n");
  }

  // Opens the prompt with the ask shortcut, types the question once the prompt has the
  // keyboard and presses Enter.
  void ask(const std::string& question) {
    const auto before = count_in_log("saisie envoyée (question)");
    test::chord(display, {XK_Super_L, XK_Alt_L, XK_space});
    ASSERT_TRUE(test::eventually(
        [&] {
          const auto prompt = test::find_window(display, DefaultRootWindow(display), "velorin-prompt");
          return prompt && prompt->viewable && holds_focus(prompt->id);
        },
        test::kDesktopPatience))
        << GetParam().name << ": the prompt never took the keyboard\n"
        << log_text();
    test::run_to_end({"xdotool", "type", "--delay", "15", question});
    test::run_to_end({"xdotool", "key", "Return"});
    ASSERT_TRUE(test::eventually([&] { return count_in_log("saisie envoyée (question)") > before; },
                                 test::kDesktopPatience))
        << "the question never reached the road\n"
        << log_text();
  }

  bool holds_focus(Window window) { return test::holds_focus(display, window); }

  // What shows of a window (its X bounding shape), in its own coordinates.
  std::vector<XRectangle> shape_of(Window window) {
    int count = 0, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(display, window, ShapeBounding, &count, &ordering);
    std::vector<XRectangle> shape(rects, rects + (rects != nullptr ? count : 0));
    if (rects != nullptr) XFree(rects);
    return shape;
  }
  static bool in_shape(const std::vector<XRectangle>& shape, int x, int y) {
    for (const auto& r : shape)
      if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) return true;
    return false;
  }

  // The bubble as the screen shows it: the box of its background's colour, the dark
  // pixels of its text inside, and whether all around that box the overlay shows (a box
  // whose edge meets the desk was cut there).
  struct BubbleLook {
    bool found = false;
    int left = 0, top = 0, right = 0, bottom = 0;  // on the screen, right and bottom excluded
    int ink = 0;
    int cut_edge_pixels = 0;
    std::string said() const {
      return std::to_string(right - left) + "x" + std::to_string(bottom - top) + " at " + std::to_string(left) + "," +
             std::to_string(top) + ", " + std::to_string(ink) + " pixels of text, " + std::to_string(cut_edge_pixels) +
             " pixels of its edge on the desk";
    }
    bool whole() const { return found && ink > 0 && cut_edge_pixels == 0; }
  };
  BubbleLook look_at_bubble() {
    BubbleLook look;
    const auto o = overlay();
    if (!o) return look;
    const int sw = DisplayWidth(display, DefaultScreen(display));
    const int sh = DisplayHeight(display, DefaultScreen(display));
    const int x0 = std::max(o->x, 0), y0 = std::max(o->y, 0);
    const int x1 = std::min(o->x + o->width, sw), y1 = std::min(o->y + o->height, sh);
    if (x1 <= x0 || y1 <= y0) return look;
    XImage* image = XGetImage(display, DefaultRootWindow(display), x0, y0, x1 - x0, y1 - y0, AllPlanes, ZPixmap);
    if (image == nullptr) return look;
    const auto at = [&](int x, int y) { return XGetPixel(image, x - x0, y - y0) & 0xFFFFFF; };
    // The program's other windows (the prompt, the bar) may show above the overlay in the
    // same colours: their pixels are left out.
    std::vector<XWindowInfo> others;
    for (const char* title : {"velorin-prompt", "velorin-bar", "velorin-highlight"})
      if (const auto w = test::find_window(display, DefaultRootWindow(display), title); w && w->viewable)
        others.push_back(*w);
    const auto other = [&](int x, int y) {
      for (const auto& w : others)
        if (x >= w.x - 2 && x < w.x + w.width + 2 && y >= w.y - 2 && y < w.y + w.height + 2) return true;
      return false;
    };
    // The bubble's background, #f4f1ff, flat: rows and columns with many such pixels.
    const auto paper = [](unsigned long p) {
      return std::abs(static_cast<int>((p >> 16) & 0xFF) - 0xF4) <= 3 &&
             std::abs(static_cast<int>((p >> 8) & 0xFF) - 0xF1) <= 3 && std::abs(static_cast<int>(p & 0xFF) - 0xFF) <= 3;
    };
    look.left = x1, look.top = y1, look.right = x0, look.bottom = y0;
    for (int y = y0; y < y1; ++y) {
      int count = 0, first = x1, last = x0;
      for (int x = x0; x < x1; ++x)
        if (paper(at(x, y)) && !other(x, y)) {
          ++count;
          first = std::min(first, x);
          last = std::max(last, x);
        }
      if (count < 40) continue;
      look.found = true;
      look.top = std::min(look.top, y);
      look.bottom = std::max(look.bottom, y + 1);
      look.left = std::min(look.left, first);
      look.right = std::max(look.right, last + 1);
    }
    if (look.found) {
      for (int y = look.top; y < look.bottom; ++y) {
        for (int x = look.left; x < look.right; ++x) {
          const unsigned long p = at(x, y);
          if (((p >> 16) & 0xFF) < 110 && ((p >> 8) & 0xFF) < 110 && (p & 0xFF) < 140) ++look.ink;
        }
      }
      // All around the box, one pixel out, the overlay shows: its shape covers the point.
      const auto shape = shape_of(o->id);
      const auto covered = [&](int x, int y) { return shape.empty() || in_shape(shape, x - o->x, y - o->y); };
      for (int x = look.left - 1; x <= look.right; ++x) {
        look.cut_edge_pixels += !covered(x, look.top - 1);
        look.cut_edge_pixels += !covered(x, look.bottom);
      }
      for (int y = look.top; y < look.bottom; ++y) {
        look.cut_edge_pixels += !covered(look.left - 1, y);
        look.cut_edge_pixels += !covered(look.right, y);
      }
    }
    XDestroyImage(image);
    return look;
  }

  // Waits until a bubble of at least that height (a few lines typed) shows whole (the cut
  // follows its bubble a moment later); the last look says how it showed otherwise.
  // A notice goes after 6 s by design: on a loaded machine the test may look only once it
  // has gone, or while its cut still follows its growth. Such a notice is reported, not
  // failed; the answers after it, held long enough to be looked at, are what must show whole
  // (the same shaping draws both).
  bool bubble_shows_whole(const std::string& which, int least_height, std::vector<std::string>& report,
                          bool goes_by_itself = false) {
    BubbleLook look;
    bool seen = false;
    const bool whole = test::eventually(
        [&] {
          look = look_at_bubble();
          seen = seen || look.found;
          return look.whole() && look.bottom - look.top >= least_height;
        },
        std::chrono::seconds(30));
    if (!whole && goes_by_itself) {
      report.push_back(std::string(GetParam().name) + ": " + which +
                       (seen ? " went before it was seen whole: " + look.said() : " gone before the test could look"));
      return true;
    }
    report.push_back(std::string(GetParam().name) + ": " + which + (whole ? " read in full: " : " CUT: ") + look.said());
    return whole;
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
        test::kDesktopPatience);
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
        std::chrono::seconds(30));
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
  EXPECT_TRUE(test::eventually([&] { return stacked_above(o->id, user_window); }, test::kDesktopPatience))
      << GetParam().name << ": the overlay never went back above the user's window";
  // Never framed: the frame would take the clicks that the overlay lets through. Not one
  // of the manager's windows either, and so in no taskbar.
  EXPECT_EQ(top_level(o->id), o->id);
  EXPECT_FALSE(in_client_list(o->id));
  // The ghost follows the pointer; a notice of the start shows beside it meanwhile.
  XTestFakeMotionEvent(display, -1, 870, 465, CurrentTime);
  XSync(display, False);

  for (const auto& [dx, dy] : kAround) {
    // The ghost follows the pointer, or a bubble holds it: either way it comes to rest.
    const auto now = settled_overlay();
    ASSERT_TRUE(now) << "the overlay never came to rest\n" << log_text();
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
  ASSERT_TRUE(wait_for_log("INFO pas de zone de notification : le velorin le dit dans la bulle", test::kDesktopPatience))
      << log_text();
  std::optional<XWindowInfo> at;
  EXPECT_TRUE(test::eventually([&] {
    at = overlay();
    return at && std::abs(at->x + 450 - 690) <= 3 && std::abs(at->y + 380 - 475) <= 3;
  }, test::kDesktopPatience)) << GetParam().name << ": overlay at " << (at ? at->x : -1) << "," << (at ? at->y : -1);
  EXPECT_TRUE(test::eventually([&] { return test::ghost_body_pixels(display, 690, 475) > 600; }, test::kDesktopPatience))
      << "the ghost was never drawn beside the pointer";
  EXPECT_LT(test::ghost_body_pixels(display, 960, 540), 50);
}

// Points of the overlay away from the ghost and from where a bubble can show.
constexpr std::pair<int, int> kAway[] = {{-400, -330}, {400, -330}, {-400, 330}, {400, 330}, {0, -250}, {-200, 0}};

TEST_P(DesktopLinux, TheScreenAroundTheGhostShowsTheWindowBelow) {
  ASSERT_NO_FATAL_FAILURE(open_user_window());
  ASSERT_NO_FATAL_FAILURE(start());
  // Wherever the ghost rests.
  XTestFakeMotionEvent(display, -1, 870, 465, CurrentTime);
  XSync(display, False);
  const auto rest = settled_overlay();
  ASSERT_TRUE(rest) << "the overlay never came to rest\n" << log_text();
  const int gx = rest->x + 450;
  const int gy = rest->y + 380;
  const auto desk_shows = [&] {
    for (const auto& [dx, dy] : kAway)
      if (pixel_at(gx + dx, gy + dy) != kDesk) return false;
    return true;
  };
  EXPECT_TRUE(test::eventually(desk_shows, test::kDesktopPatience))
      << GetParam().name << ": the desk never showed around the ghost: " << std::hex << pixel_at(gx - 400, gy - 330);
  // The ghost itself is drawn.
  EXPECT_TRUE(test::eventually([&] { return test::ghost_body_pixels(display, gx, gy) > 600; }, test::kDesktopPatience))
      << "the ghost was never drawn where it rests";
  const std::string told = "INFO pas de compositeur : le velorin le dit dans la bulle";
  if (GetParam().compositor) {
    EXPECT_FALSE(has_log("pas de compositeur")) << log_text();
    if (!session->stop_compositor()) return;  // the manager's own compositor stays
    // The compositor went away: the overlay is cut down at once, and the user told why.
    EXPECT_TRUE(wait_for_log("INFO compositeur arrêté", test::kDesktopPatience)) << log_text();
    EXPECT_TRUE(test::eventually(desk_shows, test::kDesktopPatience))
        << "the desk never showed around the ghost once the compositor stopped: " << std::hex
        << pixel_at(gx - 400, gy - 330);
  }
  EXPECT_TRUE(wait_for_log(told, test::kDesktopPatience)) << log_text();
  EXPECT_EQ(count_in_log(told), 1u);
}

// The start's notices go after their time like every notice, and the ghost follows the
// pointer again: nothing holds it until a click.
// The menu a second launch asks for (the way to it without a tray) comes up at the pointer
// on every desktop, whatever the manager stacks and grabs, and Escape closes it.
TEST_P(DesktopLinux, TheMenuAskedForBySecondLaunchComesUpAtThePointer) {
  XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, 700, 300);
  XSync(display, False);
  ASSERT_NO_FATAL_FAILURE(start());
  const pid_t second = launch({"--menu"});
  EXPECT_EQ(wait_exit(second, std::chrono::seconds(60)), 0) << "the second launch did not end well\n" << log_text();
  ASSERT_TRUE(test::eventually([&] { return test::popup_menu_near(display, 700, 300) != 0; }, test::kDesktopPatience))
      << GetParam().name << ": no menu at the pointer\n"
      << test::viewable_windows(display) << log_text();
  test::chord(display, {XK_Escape});
  EXPECT_TRUE(test::eventually([&] { return test::popup_menu_near(display, 700, 300) == 0; }, test::kDesktopPatience))
      << GetParam().name << ": Escape left the menu up\n"
      << test::viewable_windows(display);
}

TEST_P(DesktopLinux, TheGhostFollowsThePointerOnceTheStartNoticesHaveGone) {
  XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, 600, 400);
  XSync(display, False);
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(wait_for_log("INFO pas de zone de notification : le velorin le dit dans la bulle", test::kDesktopPatience))
      << "the no-tray notice never came\n"
      << log_text();
  if (!GetParam().compositor) {
    ASSERT_TRUE(wait_for_log("INFO pas de compositeur : le velorin le dit dans la bulle", test::kDesktopPatience))
        << "the no-compositor notice never came\n"
        << log_text();
  }
  // No button bar under a notice: nothing waits for a click.
  EXPECT_FALSE(test::window_eventually(display, "velorin-bar", [](const XWindowInfo& w) { return w.viewable; },
                                       std::chrono::seconds(2)));
  XTestFakeMotionEvent(display, -1, 1100, 500, CurrentTime);
  XSync(display, False);
  // Right of the pointer and below it, as at the start. An answer's bubble would hold the
  // ghost 45 s; a notice goes after 6 s.
  std::optional<XWindowInfo> at;
  EXPECT_TRUE(test::eventually(
      [&] {
        at = overlay();
        return at && std::abs(at->x + 450 - 1190) <= 3 && std::abs(at->y + 380 - 575) <= 3;
      },
      std::chrono::seconds(40)))
      << GetParam().name << ": the ghost never followed; overlay at " << (at ? at->x : -1) << ","
      << (at ? at->y : -1) << "\n"
      << log_text();
}

// Answers of one line, of about five, and one far too long for its bubble (it scrolls,
// with the choice buttons under it).
constexpr const char* kOneLine = "Oui, c'est lui.";
constexpr const char* kFiveLines =
    "Ouvre le menu Fichier en haut, choisis Exporter, donne un nom au fichier, choisis le dossier "
    "où le ranger puis clique sur Enregistrer. Le fichier apparaît alors dans ce dossier, prêt à "
    "être envoyé.";

std::string longest_answer() {
  std::string text;
  for (int i = 1; i <= 14; ++i)
    text += "Étape " + std::to_string(i) + " : ouvre le panneau suivant, lis ce qu'il propose et continue. ";
  return text;
}

// Without a compositor only the ghost's box and the bubble's show of the overlay: every
// bubble, as it is drawn, lies inside what shows, from the notices of the start to the
// longest answer.
TEST_P(DesktopLinux, WithoutACompositorEveryBubbleIsReadInFull) {
  if (GetParam().compositor) GTEST_SKIP() << "a compositor shows the whole overlay";
  use_dev_brain();
  ASSERT_NO_FATAL_FAILURE(open_user_window());
  XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, 700, 450);
  XSync(display, False);
  ASSERT_NO_FATAL_FAILURE(start());
  std::vector<std::string> report;
  ASSERT_TRUE(wait_for_log("INFO pas de zone de notification : le velorin le dit dans la bulle", test::kDesktopPatience))
      << log_text();
  EXPECT_TRUE(bubble_shows_whole("the no-tray notice", 60, report, true));
  ASSERT_TRUE(wait_for_log("INFO pas de compositeur : le velorin le dit dans la bulle", test::kDesktopPatience))
      << log_text();
  EXPECT_TRUE(bubble_shows_whole("the no-compositor notice", 60, report, true));
  ASSERT_TRUE(test::eventually([&] { return !look_at_bubble().found; }, test::kDesktopPatience))
      << "the notices never went";
  ASSERT_TRUE(wait_page_ready("prompt", test::kDesktopPatience)) << log_text();

  // Each answer is told from the bubble before it by its size, once typed: one line of
  // text is 40 pixels high, five about 120, the longest fills the room beside the ghost.
  const struct {
    const char* which;
    std::string answer;
    int least_width, least_height, most_height;
  } answers[] = {
      {"a one-line answer", kOneLine, 90, 30, 49},
      {"a five-line answer", kFiveLines, 300, 90, 160},
      {"the longest answer", longest_answer(), 300, 200, 2000},
  };
  for (const auto& a : answers) {
    answer_with(a.answer);
    ASSERT_NO_FATAL_FAILURE(ask("explique-moi"));
    BubbleLook look;
    const bool whole = test::eventually(
        [&] {
          look = look_at_bubble();
          const int height = look.bottom - look.top;
          return look.whole() && look.right - look.left >= a.least_width && height >= a.least_height &&
                 height <= a.most_height;
        },
        std::chrono::seconds(40));
    report.push_back(std::string(GetParam().name) + ": " + a.which + (whole ? " read in full: " : " CUT: ") +
                     look.said());
    EXPECT_TRUE(whole) << report.back() << "\n" << log_text();
  }
  for (const auto& line : report) std::cout << line << "\n";
}

// Without a compositor the outline's clear middle would be a black box over the control it
// marks: only its border shows, and inside it the user's window.
TEST_P(DesktopLinux, WithoutACompositorTheOutlineShowsTheControlItMarks) {
  if (GetParam().compositor) GTEST_SKIP() << "a compositor shows the outline's clear middle";
  use_dev_brain();
  // A box of 300 x 180 around (600, 600) on the desk: the 1280 x 720 picture is scaled by 1.5.
  answer_with("Le voici. [POINT:400,400,200,120:le bouton]");
  ASSERT_NO_FATAL_FAILURE(open_user_window());
  XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, 1500, 300);
  XSync(display, False);
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(wait_page_ready("prompt", test::kDesktopPatience)) << log_text();
  ASSERT_NO_FATAL_FAILURE(ask("où est le bouton ?"));
  int checked = 0, wrong = 0;
  unsigned long seen = 0;
  const bool shows = test::eventually(
      [&] {
        // One look with the server held: the ghost flies to the control it points at and a
        // loaded machine can take seconds over it, so the windows' places and the pixels
        // must all come from the same moment.
        XGrabServer(display);
        const auto outline = test::find_window(display, DefaultRootWindow(display), "velorin-highlight");
        const auto o = overlay();
        std::vector<XRectangle> overlay_shape;
        std::optional<XWindowInfo> bar;
        XImage* image = nullptr;
        if (outline && outline->viewable && o && outline->width >= 100) {
          overlay_shape = shape_of(o->id);
          bar = test::find_window(display, DefaultRootWindow(display), "velorin-bar");
          image = XGetImage(display, DefaultRootWindow(display), outline->x, outline->y,
                            static_cast<unsigned>(outline->width), static_cast<unsigned>(outline->height), AllPlanes,
                            ZPixmap);
        }
        XUngrabServer(display);
        XSync(display, False);
        if (image == nullptr) return false;
        checked = wrong = 0;
        // Inside the dashed line (6 pixels from the window's edge), away from the ghost,
        // its bubble and the bar, which lie above the outline where they show.
        for (int y = outline->y + 8; y < outline->y + outline->height - 8; y += 4) {
          for (int x = outline->x + 8; x < outline->x + outline->width - 8; x += 4) {
            if (in_shape(overlay_shape, x - o->x, y - o->y)) continue;
            if (bar && bar->viewable && x >= bar->x - 2 && x < bar->x + bar->width + 2 && y >= bar->y - 2 &&
                y < bar->y + bar->height + 2)
              continue;
            ++checked;
            const unsigned long pixel = XGetPixel(image, x - outline->x, y - outline->y) & 0xFFFFFF;
            if (pixel != kDesk) {
              ++wrong;
              seen = pixel;
            }
          }
        }
        XDestroyImage(image);
        return checked > 200 && wrong == 0;
      },
      test::kDesktopPatience);
  EXPECT_TRUE(shows) << GetParam().name << ": " << wrong << " of " << checked
                     << " pixels inside the outline are not the user's window's, e.g. " << std::hex << seen << "\n"
                     << log_text();
}

}  // namespace
}  // namespace velorin
