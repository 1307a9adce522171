// The real program on an X display: its windows, their placement and flags, and a
// second launch handed over to the running one.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cstdlib>

#include "linux/real_program.h"
#include "linux/virtual_display.h"
#include "support/test_support.h"
#include "support/wait.h"
#include "util/utf.h"

namespace velorin {
namespace {

using test::chord;
using test::find_window;
using test::popup_menu_near;
using test::viewable_windows;
using test::XWindowInfo;

class ProgramLinux : public test::RealProgramTest {
 protected:
  void SetUp() override {
    RealProgramTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // No backend: the program must not reach out of this machine.
    env.set("VELORIN_BACKEND_URL", "");
  }
};

TEST_F(ProgramLinux, StartsWithTheOverlayUnderTheCursorAndTheSmallWindowsHidden) {
  XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, 700, 500);
  XSync(display, False);
  started.push_back(launch());
  ASSERT_TRUE(wait_for_log("INFO bureau Windows prêt")) << log_text();
  ASSERT_TRUE(test::window_eventually(display, "velorin-overlay", [](const XWindowInfo& w) { return w.viewable; },
                                      std::chrono::seconds(30)))
      << "the overlay was never viewable\n" << log_text();

  const auto overlay = find_window(display, DefaultRootWindow(display), "velorin-overlay");
  ASSERT_TRUE(overlay);
  EXPECT_TRUE(overlay->viewable);
  EXPECT_EQ(overlay->width, 900);
  EXPECT_EQ(overlay->height, 760);
  // The first placement puts the overlay's centre under the pointer; once its page listens,
  // the page moves the ghost to its resting place beside the pointer (90, 75 further at the
  // medium size, web/src/lib/motion.js). Which of the two is seen here depends on how far
  // the page has got: either one is a start beside the pointer, anything else is not.
  const std::pair<int, int> first{700 - 450, 500 - 380};
  const std::pair<int, int> resting{700 - 450 + 90, 500 - 380 + 75};
  const std::pair<int, int> seen{overlay->x, overlay->y};
  EXPECT_TRUE(seen == first || seen == resting) << seen.first << "," << seen.second;
  EXPECT_FALSE(overlay->accepts_input);
  for (const char* state : {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR"})
    EXPECT_NE(std::find(overlay->states.begin(), overlay->states.end(), state), overlay->states.end()) << state;

  const struct {
    const char* title;
    int width, height;
  } small[] = {{"velorin-prompt", 400, 64}, {"velorin-bar", 520, 60}, {"velorin-highlight", 120, 48}};
  for (const auto& s : small) {
    const auto w = find_window(display, DefaultRootWindow(display), s.title);
    ASSERT_TRUE(w) << s.title;
    EXPECT_FALSE(w->viewable) << s.title;
    EXPECT_EQ(w->width, s.width) << s.title;
    EXPECT_EQ(w->height, s.height) << s.title;
  }
  const std::string log = log_text();
  EXPECT_NE(log.find("INFO démarrage Velorin 0.1.13, backend "), std::string::npos);
  // A first start switches launch at startup on once and remembers it did.
  EXPECT_TRUE(std::filesystem::exists(folders.roaming() / "autostart-initialized"));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "config" / "autostart" / "velorin.desktop"));
}

TEST_F(ProgramLinux, ASecondLaunchIsHandedOverAndLoggedOnce) {
  started.push_back(launch());
  ASSERT_TRUE(wait_for_log("INFO bureau Windows prêt")) << log_text();
  const pid_t second = launch({"--ignored", "argument"});
  EXPECT_EQ(wait_exit(second, std::chrono::seconds(60)), 0) << "the second launch did not end well\n" << log_text();
  ASSERT_TRUE(wait_for_log("second lancement ignoré")) << "the handover was never logged\n" << log_text();
  // The running program takes handovers one at a time, in order: once a later one is
  // logged, a repeat of the first would have been logged before it.
  const pid_t third = launch({"--menu"});
  EXPECT_EQ(wait_exit(third, std::chrono::seconds(60)), 0) << "the third launch did not end well\n" << log_text();
  ASSERT_TRUE(wait_for_log("second lancement : le menu s'ouvre")) << log_text();
  const std::string log = log_text();
  std::size_t count = 0;
  const std::string line = "INFO second lancement ignoré : Velorin tourne déjà\n";
  for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++count;
  EXPECT_EQ(count, 1u);
  // The second process made no windows of its own: still exactly one overlay.
  EXPECT_EQ(log.find("démarrage Velorin"), log.rfind("démarrage Velorin"));
}

// Without a tray the menu is one command away: a second launch with "--menu" makes the
// running program pop it up at the pointer.
TEST_F(ProgramLinux, VelorinMenuPopsTheMenuUpAtThePointer) {
  XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, 800, 400);
  XSync(display, False);
  started.push_back(launch());
  ASSERT_TRUE(wait_for_log("INFO bureau Windows prêt")) << log_text();
  EXPECT_FALSE(popup_menu_near(display, 800, 400));
  const auto ask_for_menu = [&] {
    const pid_t second = launch({"--menu"});
    EXPECT_EQ(wait_exit(second, std::chrono::seconds(60)), 0) << "the second launch did not end well\n" << log_text();
  };
  ask_for_menu();
  EXPECT_TRUE(wait_for_log("INFO second lancement : le menu s'ouvre sous la souris")) << log_text();
  ASSERT_TRUE(test::eventually([&] { return popup_menu_near(display, 800, 400) != 0; }))
      << viewable_windows(display) << log_text();
  // A request, not a launch to ignore.
  EXPECT_FALSE(has_log("second lancement ignoré")) << log_text();
  EXPECT_FALSE(has_log("menu impossible")) << log_text();

  // Its grab taken away in its first moments (its window unmapped under it, which ends
  // the hold on the pointer): the menu closes with nothing of the user's behind it, and
  // comes back up.
  XUnmapWindow(display, popup_menu_near(display, 800, 400));
  XSync(display, False);
  EXPECT_TRUE(test::eventually([&] { return popup_menu_near(display, 800, 400) != 0; })) << viewable_windows(display);

  // The user's Escape closes it for good: it does not come back through the moments in
  // which a close on its own is undone, and a new request brings it up again.
  chord(display, {XK_Escape});
  ASSERT_TRUE(test::eventually([&] { return popup_menu_near(display, 800, 400) == 0; })) << viewable_windows(display);
  const auto closed_at = std::chrono::steady_clock::now();
  bool back = false;
  while (!back && std::chrono::steady_clock::now() - closed_at < std::chrono::milliseconds(1500))
    back = popup_menu_near(display, 800, 400) != 0;
  EXPECT_FALSE(back) << "the menu came back after Escape";
  ask_for_menu();
  EXPECT_TRUE(test::eventually([&] { return popup_menu_near(display, 800, 400) != 0; }))
      << viewable_windows(display) << log_text();
}

// The ghost sits at the pointer plus (90, 75) desk units; the overlay's centre is the ghost.
TEST_F(ProgramLinux, TheGhostFollowsThePointerAndIsDrawnThere) {
  started.push_back(launch());
  ASSERT_TRUE(wait_for_log("INFO bureau Windows prêt")) << log_text();
  const auto overlay_at = [&](int px, int py) {
    // Moved the way a mouse moves it (the server reports that motion; a warp it does
    // not). A move made while the page still loads reaches it once it listens.
    XTestFakeMotionEvent(display, -1, px, py, CurrentTime);
    XSync(display, False);
    std::optional<XWindowInfo> overlay;
    if (test::eventually([&] {
          overlay = find_window(display, DefaultRootWindow(display), "velorin-overlay");
          return overlay && std::abs(overlay->x + 450 - (px + 90)) <= 3 && std::abs(overlay->y + 380 - (py + 75)) <= 3;
        }))
      return true;
    ADD_FAILURE() << "overlay at " << (overlay ? overlay->x : -1) << "," << (overlay ? overlay->y : -1)
                  << " for the pointer at " << px << "," << py << "\n" << log_text();
    return false;
  };
  ASSERT_TRUE(overlay_at(700, 450));
  ASSERT_TRUE(overlay_at(1200, 600));
  // The ghost's pale lavender body is drawn around its centre once the spring settles,
  // and nothing far from it.
  const int gx = 1200 + 90;
  const int gy = 600 + 75;
  EXPECT_TRUE(test::eventually([&] { return test::ghost_body_pixels(display, gx, gy) > 600; }))
      << "lavender pixels around the ghost's centre";
  XImage* far = XGetImage(display, DefaultRootWindow(display), 100, 100, 20, 20, AllPlanes, ZPixmap);
  ASSERT_NE(far, nullptr);
  EXPECT_EQ(XGetPixel(far, 10, 10) & 0xFFFFFF, 0u);
  XDestroyImage(far);
}

TEST_F(ProgramLinux, TheAskShortcutWorksFromTheMomentTheProgramShowsItIsReady) {
  started.push_back(launch());
  // The program says it is ready with this line, once its windows are made and its
  // shortcuts taken: the very first press after it must open the prompt.
  ASSERT_TRUE(test::wait_until([&] { return has_log("INFO bureau Windows prêt"); }, std::chrono::seconds(60),
                               std::chrono::milliseconds(2)))
      << "the program never said it was ready\n" << log_text();
  chord(display, {XK_Super_L, XK_Alt_L, XK_space});
  EXPECT_TRUE(test::window_eventually(display, "velorin-prompt", [](const XWindowInfo& w) { return w.viewable; },
                                      std::chrono::seconds(20)))
      << log_text();
}

TEST_F(ProgramLinux, ShortcutsHideAndShowTheGhostAndOpenThePromptWithTheFocus) {
  // The user's own window has the focus before the prompt opens.
  const Window own = XCreateSimpleWindow(display, DefaultRootWindow(display), 10, 10, 200, 100, 0, 0, 0);
  XMapWindow(display, own);
  XSync(display, False);
  XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, 900, 500);
  started.push_back(launch());
  ASSERT_TRUE(wait_for_log("INFO bureau Windows prêt")) << log_text();
  ASSERT_TRUE(wait_page_ready("overlay")) << log_text();
  ASSERT_TRUE(wait_page_ready("prompt")) << log_text();
  XSetInputFocus(display, own, RevertToParent, CurrentTime);
  XSync(display, False);

  const auto eventually = [&](const char* title, const std::function<bool(const XWindowInfo&)>& test) {
    return test::window_eventually(display, title, test, std::chrono::seconds(30));
  };
  const auto focus = [&] {
    Window focused = None;
    int revert = 0;
    XGetInputFocus(display, &focused, &revert);
    return focused;
  };

  chord(display, {XK_Super_L, XK_Alt_L, XK_h});
  EXPECT_TRUE(eventually("velorin-overlay", [](const XWindowInfo& w) { return !w.viewable; })) << log_text();
  EXPECT_TRUE(wait_for_log("INFO le velorin se cache (raccourci)")) << "the hiding was never logged\n" << log_text();
  chord(display, {XK_Super_L, XK_Alt_L, XK_h});
  EXPECT_TRUE(eventually("velorin-overlay", [](const XWindowInfo& w) { return w.viewable; }))
      << "the overlay never came back\n" << log_text();

  // Let the ghost come to rest beside the pointer first: five looks in a row, 100 ms
  // apart, find the overlay where it was.
  std::optional<XWindowInfo> last;
  int still = 0;
  EXPECT_TRUE(test::eventually(
      [&] {
        const auto now = find_window(display, DefaultRootWindow(display), "velorin-overlay");
        still = (now && last && now->x == last->x && now->y == last->y) ? still + 1 : 0;
        last = now;
        return still >= 5;
      },
      std::chrono::seconds(30)))
      << "the ghost never came to rest beside the pointer\n" << log_text();
  // The ask shortcut opens the prompt under the ghost and gives it the keyboard focus.
  chord(display, {XK_Super_L, XK_Alt_L, XK_space});
  ASSERT_TRUE(eventually("velorin-prompt", [](const XWindowInfo& w) { return w.viewable; })) << log_text();
  const auto prompt = find_window(display, DefaultRootWindow(display), "velorin-prompt");
  ASSERT_TRUE(prompt);
  // Centred 60 units under the ghost (medium size); the ghost may still be settling.
  const auto settled = find_window(display, DefaultRootWindow(display), "velorin-overlay");
  ASSERT_TRUE(settled);
  EXPECT_NEAR(prompt->x, std::clamp(settled->x + 250, 8, 1920 - 400 - 8), 6);
  EXPECT_NEAR(prompt->y, std::clamp(settled->y + 380 + 60, 8, 1080 - 64 - 8), 6);
  EXPECT_EQ(prompt->width, 400);
  EXPECT_EQ(prompt->height, 64);
  EXPECT_TRUE(test::wait_until([&] { return focus() == prompt->id; })) << focus();

  // Escape closes it and the focus goes back to the user's window.
  chord(display, {XK_Escape});
  EXPECT_TRUE(eventually("velorin-prompt", [](const XWindowInfo& w) { return !w.viewable; })) << log_text();
  EXPECT_TRUE(test::wait_until([&] { return focus() == own; })) << focus();
}

}  // namespace
}  // namespace velorin
