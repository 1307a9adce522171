// The real program on an X display: where the ghost starts, how it keeps to the
// monitor at its edges, and what a desktop without a notification area is told.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "linux/real_program.h"
#include "linux/virtual_display.h"
#include "support/test_support.h"
#include "util/utf.h"

namespace velorin {
namespace {

constexpr int kScreenW = 1920;
constexpr int kScreenH = 1080;
// Half the room the drawn figure takes around its centre at scale 1.
constexpr int kGhostHalf = 64;

class PlacementLinux : public test::RealProgramTest {
 protected:
  void SetUp() override {
    RealProgramTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    env.set("VELORIN_BACKEND_URL", "");
    // The virtual display has no X tray, and no StatusNotifier host runs for it.
    // A user who has seen the intro: nothing talks over what these tests look at.
    test::write_file(folders.roaming() / "onboarded", "");
  }

  void start() { started.push_back(launch()); }

  void warp(int x, int y) {
    XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, x, y);
    XSync(display, False);
  }

  // The ghost's centre: the overlay window's centre; (-1, -1) while no overlay shows.
  std::pair<int, int> ghost() {
    const auto overlay = test::find_window(display, DefaultRootWindow(display), "velorin-overlay");
    if (!overlay || !overlay->viewable) return {-1, -1};
    return {overlay->x + overlay->width / 2, overlay->y + overlay->height / 2};
  }

  int body_pixels(int cx, int cy) { return test::ghost_body_pixels(display, cx, cy); }
};

bool whole_on_screen(std::pair<int, int> g) {
  return g.first - kGhostHalf >= 0 && g.first + kGhostHalf <= kScreenW && g.second - kGhostHalf >= 0 &&
         g.second + kGhostHalf <= kScreenH;
}

bool near(std::pair<int, int> g, int x, int y) { return std::abs(g.first - x) <= 3 && std::abs(g.second - y) <= 3; }

// The pointer is never moved after the start: the page must learn where it is by itself.
TEST_F(PlacementLinux, StartsBesideThePointerNearACornerAndIsDrawnInsideTheMonitor) {
  warp(1880, 1040);
  start();
  ASSERT_TRUE(test::eventually([&] { return log_text().find("INFO bureau Windows prêt") != std::string::npos; }))
      << log_text();
  // Right of and below the pointer would leave the screen: left of it and above it.
  const int gx = 1880 - 90;
  const int gy = 1040 - 75;
  std::pair<int, int> at;
  EXPECT_TRUE(test::eventually([&] { return near(at = ghost(), gx, gy); }))
      << "ghost at " << at.first << "," << at.second << "\n" << log_text();
  ASSERT_TRUE(whole_on_screen(at));
  EXPECT_TRUE(test::eventually([&] { return body_pixels(gx, gy) > 600; })) << "lavender pixels around the ghost's centre";
}

// The notice about the missing tray holds the ghost still while it shows: it must hold it
// beside the pointer, not where the page first drew it.
TEST_F(PlacementLinux, StartsBesideThePointerWhileTheNoTrayNoticeHoldsIt) {
  warp(600, 400);
  start();
  ASSERT_TRUE(test::eventually(
      [&] { return has_log("INFO pas de zone de notification : le velorin le dit dans la bulle"); },
      std::chrono::seconds(60)))
      << log_text();
  std::pair<int, int> at;
  EXPECT_TRUE(test::eventually([&] { return near(at = ghost(), 600 + 90, 400 + 75); }))
      << "ghost at " << at.first << "," << at.second << "\n" << log_text();
  EXPECT_TRUE(test::eventually([&] { return body_pixels(600 + 90, 400 + 75) > 600; }))
      << "lavender pixels around the ghost's centre";
  // Not drawn in the middle of the screen.
  EXPECT_LT(body_pixels(kScreenW / 2, kScreenH / 2), 50);
}

TEST_F(PlacementLinux, WithoutANotificationAreaTheBubbleSaysSoOnce) {
  warp(700, 500);
  start();
  const std::string line = "INFO pas de zone de notification : le velorin le dit dans la bulle";
  ASSERT_TRUE(test::eventually([&] { return log_text().find(line) != std::string::npos; }, std::chrono::seconds(60)))
      << log_text();
  const std::string text = log_text();
  EXPECT_NE(text.find("icône de la barre d'état invisible"), std::string::npos) << text;
  EXPECT_EQ(text.find(line), text.rfind(line)) << text;
}

}  // namespace
}  // namespace velorin
