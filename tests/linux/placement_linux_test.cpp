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

#include "linux/virtual_display.h"
#include "support/test_support.h"
#include "util/utf.h"

namespace velorin {
namespace {

constexpr int kScreenW = 1920;
constexpr int kScreenH = 1080;
// Half the room the drawn figure takes around its centre at scale 1.
constexpr int kGhostHalf = 64;

struct Box {
  int x = 0, y = 0, width = 0, height = 0;
  bool viewable = false;
};

std::optional<Box> find_window(Display* display, Window parent, const std::string& title) {
  Window root = 0, up = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, parent, &root, &up, &children, &count)) return std::nullopt;
  std::optional<Box> found;
  for (unsigned i = 0; i < count && !found; ++i) {
    char* name = nullptr;
    if (XFetchName(display, children[i], &name) && name != nullptr && title == name) {
      XWindowAttributes attributes{};
      XGetWindowAttributes(display, children[i], &attributes);
      Box box;
      Window child = 0;
      XTranslateCoordinates(display, children[i], attributes.root, 0, 0, &box.x, &box.y, &child);
      box.width = attributes.width;
      box.height = attributes.height;
      box.viewable = attributes.map_state == IsViewable;
      found = box;
    }
    if (name != nullptr) XFree(name);
    if (!found) found = find_window(display, children[i], title);
  }
  if (children != nullptr) XFree(children);
  return found;
}

class PlacementLinux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (screen.name().empty()) GTEST_SKIP() << "needs Xvfb";
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    std::filesystem::create_directories(dir.path() / "run");
    std::filesystem::permissions(dir.path() / "run", std::filesystem::perms::owner_all);
    env.set("XDG_RUNTIME_DIR", util::path_to_utf8(dir.path() / "run"));
    env.set("XDG_CONFIG_HOME", util::path_to_utf8(dir.path() / "config"));
    env.set("VELORIN_BACKEND_URL", "");
    // The virtual display has no X tray, and no StatusNotifier host runs for it.
    // A user who has seen the intro: nothing talks over what these tests look at.
    test::write_file(folders.roaming() / "onboarded", "");
  }
  void TearDown() override {
    for (const pid_t pid : started) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (display != nullptr) XCloseDisplay(display);
  }

  void launch() {
    const pid_t pid = test::spawn_quiet({VELORIN_EXE});
    ASSERT_GT(pid, 0);
    started.push_back(pid);
  }

  void warp(int x, int y) {
    XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, x, y);
    XSync(display, False);
  }

  std::string log_text() { return test::read_file(folders.local() / "state" / "velorin.log"); }

  template <typename Condition>
  bool eventually(Condition condition, std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return condition();
  }

  // The ghost's centre: the overlay window's centre; (-1, -1) while no overlay shows.
  std::pair<int, int> ghost() {
    const auto overlay = find_window(display, DefaultRootWindow(display), "velorin-overlay");
    if (!overlay || !overlay->viewable) return {-1, -1};
    return {overlay->x + overlay->width / 2, overlay->y + overlay->height / 2};
  }

  // Pale lavender pixels of the body in the square around the point.
  int body_pixels(int cx, int cy) {
    XImage* image = XGetImage(display, DefaultRootWindow(display), cx - 40, cy - 40, 80, 80, AllPlanes, ZPixmap);
    if (image == nullptr) return 0;
    int body = 0;
    for (int y = 0; y < 80; ++y) {
      for (int x = 0; x < 80; ++x) {
        const unsigned long pixel = XGetPixel(image, x, y);
        const int r = static_cast<int>((pixel >> 16) & 0xFF);
        const int g = static_cast<int>((pixel >> 8) & 0xFF);
        const int b = static_cast<int>(pixel & 0xFF);
        if (r > 150 && g > 140 && b > 170 && b + 10 >= r) ++body;
      }
    }
    XDestroyImage(image);
    return body;
  }

  test::VirtualDisplay screen;
  test::DataFolders folders;
  test::TempDir dir;
  test::ScopedEnv env;
  Display* display = nullptr;
  std::vector<pid_t> started;
};

bool whole_on_screen(std::pair<int, int> g) {
  return g.first - kGhostHalf >= 0 && g.first + kGhostHalf <= kScreenW && g.second - kGhostHalf >= 0 &&
         g.second + kGhostHalf <= kScreenH;
}

bool near(std::pair<int, int> g, int x, int y) { return std::abs(g.first - x) <= 3 && std::abs(g.second - y) <= 3; }

// The pointer is never moved after the start: the page must learn where it is by itself.
TEST_F(PlacementLinux, StartsBesideThePointerNearACornerAndIsDrawnInsideTheMonitor) {
  warp(1880, 1040);
  launch();
  ASSERT_TRUE(eventually([&] { return log_text().find("INFO bureau Windows prêt") != std::string::npos; }))
      << log_text();
  // Right of and below the pointer would leave the screen: left of it and above it.
  const int gx = 1880 - 90;
  const int gy = 1040 - 75;
  std::pair<int, int> at;
  EXPECT_TRUE(eventually([&] { return near(at = ghost(), gx, gy); }))
      << "ghost at " << at.first << "," << at.second << "\n" << log_text();
  ASSERT_TRUE(whole_on_screen(at));
  EXPECT_TRUE(eventually([&] { return body_pixels(gx, gy) > 600; })) << "lavender pixels around the ghost's centre";
}

TEST_F(PlacementLinux, WithoutANotificationAreaTheBubbleSaysSoOnce) {
  warp(700, 500);
  launch();
  const std::string line = "INFO pas de zone de notification : le velorin le dit dans la bulle";
  ASSERT_TRUE(eventually([&] { return log_text().find(line) != std::string::npos; }, std::chrono::seconds(60)))
      << log_text();
  const std::string text = log_text();
  EXPECT_NE(text.find("icône de la barre d'état invisible"), std::string::npos) << text;
  EXPECT_EQ(text.find(line), text.rfind(line)) << text;
}

}  // namespace
}  // namespace velorin
