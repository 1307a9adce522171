// Screenshots of a virtual display that shows a known picture, the private folder they are
// written to, and the window in front as the system reports it, with and without a window
// manager's properties.
#include <gtest/gtest.h>

#include "desk/win/capture.h"
#include "i18n/i18n.h"
#include "log.h"
#include "platform/screen.h"
#include "support/jpeg_markers.h"
#include "support/test_support.h"
#include "support/wait.h"
#include "util/utf.h"

// Xlib comes last: its None and Status macros would rename GoogleTest and project types.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <jpeglib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <set>
#include <thread>

#include "linux/virtual_display.h"

namespace velorin {
namespace {

struct Rgb {
  int r = 0, g = 0, b = 0;
};

// The picture drawn on the 1920 x 1080 display: four quarters split at (960, 540), and a
// black square at (1500, 100)-(1700, 300) inside the top right one.
Rgb pattern_at(double x, double y) {
  if (x >= 1500 && x < 1700 && y >= 100 && y < 300) return {0, 0, 0};
  if (y < 540) return x < 960 ? Rgb{255, 0, 0} : Rgb{0, 255, 0};
  return x < 960 ? Rgb{0, 0, 255} : Rgb{255, 255, 255};
}

// Whether a point lies far enough from every edge of the picture for its colour to be exact.
bool clear_of_edges(double x, double y, double margin) {
  for (const double edge : {960.0, 1500.0, 1700.0})
    if (std::abs(x - edge) < margin) return false;
  for (const double edge : {540.0, 100.0, 300.0})
    if (std::abs(y - edge) < margin) return false;
  return true;
}

void draw_pattern(Display* display) {
  const Window root = DefaultRootWindow(display);
  GC gc = XCreateGC(display, root, 0, nullptr);
  const auto fill = [&](unsigned long colour, int x, int y, unsigned w, unsigned h) {
    XSetForeground(display, gc, colour);
    XFillRectangle(display, root, gc, x, y, w, h);
  };
  fill(0xff0000, 0, 0, 960, 540);
  fill(0x00ff00, 960, 0, 960, 540);
  fill(0x0000ff, 0, 540, 960, 540);
  fill(0xffffff, 960, 540, 960, 540);
  fill(0x000000, 1500, 100, 200, 200);
  XFreeGC(display, gc);
  XSync(display, False);
}

struct Decoded {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
};

Decoded decode(const std::filesystem::path& file) {
  Decoded out;
  FILE* in = std::fopen(file.c_str(), "rb");
  if (in == nullptr) return out;
  jpeg_decompress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, in);
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  out.width = info.output_width;
  out.height = info.output_height;
  out.rgb.resize(std::size_t{out.width} * out.height * 3);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = out.rgb.data() + std::size_t{info.output_scanline} * out.width * 3;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  std::fclose(in);
  return out;
}

// A runtime folder of the test's own, as a session would have it (0700).
class PrivateRuntime {
 public:
  PrivateRuntime() {
    chmod(dir_.path().c_str(), 0700);
    env_.set("XDG_RUNTIME_DIR", dir_.path().string());
  }
  std::filesystem::path folder() const { return dir_.path() / "velorin"; }

 private:
  test::TempDir dir_;
  test::ScopedEnv env_;
};

mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  lstat(path.c_str(), &info);
  return info.st_mode & 07777;
}

// One display for the whole suite: the program's X connection is opened once per process,
// so every test of a run talks to the same server. Each test has a connection of its own,
// whose windows go when it closes.
class CaptureLinux : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { screen_ = new test::VirtualDisplay(); }
  static void TearDownTestSuite() {
    delete screen_;
    screen_ = nullptr;
  }
  void SetUp() override {
    if (screen_->name().empty()) GTEST_SKIP() << "no Xvfb";
    display_ = XOpenDisplay(screen_->name().c_str());
    ASSERT_NE(display_, nullptr);
  }
  void TearDown() override {
    if (display_ == nullptr) return;
    XDeleteProperty(display_, DefaultRootWindow(display_), XInternAtom(display_, "_NET_ACTIVE_WINDOW", False));
    XCloseDisplay(display_);
  }

  static test::VirtualDisplay* screen_;
  Display* display_ = nullptr;
};

test::VirtualDisplay* CaptureLinux::screen_ = nullptr;

TEST_F(CaptureLinux, MonitorsOfEachSizeAreFittedAndShowThePattern) {
  PrivateRuntime runtime;
  draw_pattern(display_);
  struct Case {
    desk::win::Monitor monitor;
    std::uint32_t width, height;
  };
  const Case cases[] = {
      {{0, 0, 1920, 1080, 1.0}, 1280, 720},
      {{300, 200, 1366, 768, 1.0}, 1280, 720},
      {{500, 40, 1280, 1024, 1.0}, 1280, 1024},  // already small enough: taken pixel for pixel
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.monitor.width) + "x" + std::to_string(c.monitor.height));
    const auto capture = desk::win::capture_monitor(c.monitor);
    ASSERT_TRUE(capture.ok()) << capture.error();
    EXPECT_EQ(capture->width, c.width);
    EXPECT_EQ(capture->height, c.height);
    EXPECT_EQ(capture->monitor.x, c.monitor.left);
    EXPECT_EQ(capture->monitor.y, c.monitor.top);
    EXPECT_EQ(capture->monitor.w, c.monitor.width);
    EXPECT_EQ(capture->monitor.h, c.monitor.height);
    const auto file = util::path_from_utf8(capture->path);
    EXPECT_EQ(file.parent_path(), runtime.folder());
    EXPECT_EQ(mode_of(file), 0600);
    test::expect_screenshot_jpeg(test::read_file(file), c.width, c.height);
    const Decoded picture = decode(file);
    ASSERT_EQ(picture.width, c.width);
    ASSERT_EQ(picture.height, c.height);
    // Every sample of a 32 x 18 grid that lies clear of the pattern's edges has its colour.
    const double sx = static_cast<double>(c.monitor.width) / c.width;
    const double sy = static_cast<double>(c.monitor.height) / c.height;
    int checked = 0;
    for (std::uint32_t gy = 0; gy < 18; ++gy) {
      for (std::uint32_t gx = 0; gx < 32; ++gx) {
        const std::uint32_t px = gx * c.width / 32 + 7;
        const std::uint32_t py = gy * c.height / 18 + 7;
        const double x = c.monitor.left + (px + 0.5) * sx;
        const double y = c.monitor.top + (py + 0.5) * sy;
        if (!clear_of_edges(x, y, 3 * sx + 10)) continue;
        const Rgb want = pattern_at(x, y);
        const std::uint8_t* got = picture.rgb.data() + (std::size_t{py} * picture.width + px) * 3;
        EXPECT_NEAR(got[0], want.r, 8) << "at " << px << "," << py;
        EXPECT_NEAR(got[1], want.g, 8) << "at " << px << "," << py;
        EXPECT_NEAR(got[2], want.b, 8) << "at " << px << "," << py;
        ++checked;
      }
    }
    EXPECT_GT(checked, 300);
    desk::win::discard_capture(*capture);
    EXPECT_FALSE(std::filesystem::exists(file));
  }
}

// The shared memory kept between copies must never hand back an earlier picture, whatever
// the order of sizes, and is the user's alone.
TEST_F(CaptureLinux, KeptCopiesShowTheScreenAsItIsNow) {
  const Window root = DefaultRootWindow(display_);
  GC gc = XCreateGC(display_, root, 0, nullptr);
  const auto fill = [&](unsigned long colour) {
    XSetForeground(display_, gc, colour);
    XFillRectangle(display_, root, gc, 0, 0, 1920, 1080);
    XSync(display_, False);
  };
  enum class Before { nothing, forget, release };
  struct Step {
    unsigned long colour;
    platform::ScreenArea area;
    Before before;
  };
  const Step steps[] = {
      {0x102030, {0, 0, 1920, 1080}, Before::nothing}, {0xa0b0c0, {0, 0, 1920, 1080}, Before::nothing},
      {0x405060, {10, 20, 300, 200}, Before::nothing}, {0x708090, {0, 0, 1920, 1080}, Before::forget},
      {0x0000ff, {0, 0, 1920, 1080}, Before::release}, {0xff0000, {5, 5, 64, 48}, Before::nothing},
      {0x00ff00, {0, 0, 1920, 1080}, Before::forget},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(std::to_string(step.area.width) + "x" + std::to_string(step.area.height));
    fill(step.colour);
    if (step.before == Before::forget) platform::forget_screen_pixels();
    if (step.before == Before::release) platform::release_screen_copies();
    const auto pixels = platform::copy_screen(step.area);
    ASSERT_TRUE(pixels.ok()) << pixels.error();
    ASSERT_EQ(pixels->width, static_cast<std::uint32_t>(step.area.width));
    ASSERT_EQ(pixels->height, static_cast<std::uint32_t>(step.area.height));
    ASSERT_EQ(pixels->bgrx.size(), std::size_t(step.area.width) * step.area.height * 4);
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < pixels->bgrx.size(); i += 4)
      wrong += pixels->bgrx[i] != (step.colour & 0xff) || pixels->bgrx[i + 1] != ((step.colour >> 8) & 0xff) ||
               pixels->bgrx[i + 2] != ((step.colour >> 16) & 0xff);
    EXPECT_EQ(wrong, 0u);
    // Every segment this process made is closed to others.
    std::ifstream segments("/proc/sysvipc/shm");
    std::string line;
    std::getline(segments, line);  // the heading
    while (std::getline(segments, line)) {
      std::istringstream fields(line);
      long key = 0, id = 0, size = 0, creator = 0;
      std::string perms;
      fields >> key >> id >> perms >> size >> creator;
      // Octal; the bits above the access ones are the kernel's (01000: removed once let go).
      if (creator == getpid()) {
        EXPECT_EQ(std::stoi(perms, nullptr, 8) & 0777, 0600) << line;
      }
    }
  }
  XFreeGC(display_, gc);
}

// A window of the test's own, not managed (as the program's overlay is), filled by the server
// with its background colour, or left as it finds the screen (no background, never drawn).
Window plain_window(Display* display, int x, int y, unsigned w, unsigned h, std::optional<unsigned long> colour) {
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  unsigned long mask = CWOverrideRedirect;
  if (colour) {
    attributes.background_pixel = *colour;
    mask |= CWBackPixel;
  } else {
    attributes.background_pixmap = None;
    mask |= CWBackPixmap;
  }
  const Window window = XCreateWindow(display, DefaultRootWindow(display), x, y, w, h, 0, CopyFromParent, InputOutput,
                                      CopyFromParent, mask, &attributes);
  XMapRaised(display, window);
  XSync(display, False);
  return window;
}

// How many pixels of the place have the colour (0xRRGGBB).
std::size_t pixels_of_colour(const platform::ScreenArea& area, unsigned long colour) {
  const auto pixels = platform::copy_screen(area);
  if (!pixels) return 0;
  std::size_t count = 0;
  for (std::size_t i = 0; i + 3 < pixels->bgrx.size(); i += 4)
    count += pixels->bgrx[i] == (colour & 0xff) && pixels->bgrx[i + 1] == ((colour >> 8) & 0xff) &&
             pixels->bgrx[i + 2] == ((colour >> 16) & 0xff);
  return count;
}

constexpr unsigned long kOurs = 0xff00ff;  // the colour of "our" window in these tests

// A window that leaves is heard leaving, and the place is clean once the server has painted
// what lies under it: nothing is left to mask.
TEST_F(CaptureLinux, AWindowsLeavingIsHeardAndItsPlacePaintedAgain) {
  platform::watch_screen();
  draw_pattern(display_);
  const platform::ScreenArea place{100, 100, 300, 200};
  const Window ours = plain_window(display_, place.x, place.y, place.width, place.height, kOurs);
  ASSERT_TRUE(test::wait_until([&] { return pixels_of_colour(place, kOurs) == 300u * 200u; }));
  XUnmapWindow(display_, ours);
  XSync(display_, False);
  const auto left = platform::await_windows_gone({static_cast<std::uintptr_t>(ours)}, {place}, std::chrono::seconds(20));
  EXPECT_FALSE(left.still_shown);
  EXPECT_TRUE(left.areas.empty()) << left.areas.size() << " place(s) left";
  EXPECT_EQ(pixels_of_colour(place, kOurs), 0u);
  XDestroyWindow(display_, ours);
}

// Where nothing paints the place again (a window under it that never draws), the window's
// pixels stay on the screen: the place is given back, and the picture covers it with the flat
// grey instead of showing them.
TEST_F(CaptureLinux, APlaceNothingPaintsAgainIsMaskedInThePicture) {
  PrivateRuntime runtime;
  platform::watch_screen();
  draw_pattern(display_);
  const platform::ScreenArea place{120, 150, 240, 120};
  const Window under = plain_window(display_, 60, 90, 400, 300, std::nullopt);
  const Window ours = plain_window(display_, place.x, place.y, place.width, place.height, kOurs);
  ASSERT_TRUE(test::wait_until([&] { return pixels_of_colour(place, kOurs) == 240u * 120u; }));
  XUnmapWindow(display_, ours);
  XSync(display_, False);
  // The whole limit is waited out here: long enough for a loaded machine to hear the window
  // leave, which it must have done for the place to be told apart from a window still shown.
  const auto left =
      platform::await_windows_gone({static_cast<std::uintptr_t>(ours)}, {place}, std::chrono::seconds(3));
  EXPECT_FALSE(left.still_shown);
  ASSERT_FALSE(left.areas.empty());
  // The screen still shows it: the mask is what keeps it out of the picture.
  EXPECT_EQ(pixels_of_colour(place, kOurs), 240u * 120u);
  for (const auto& area : left.areas) {
    EXPECT_GE(area.x, place.x);
    EXPECT_GE(area.y, place.y);
    EXPECT_LE(area.x + area.width, place.x + place.width);
    EXPECT_LE(area.y + area.height, place.y + place.height);
  }
  const auto capture = desk::win::capture_monitor({0, 0, 1920, 1080, 1.0}, left.areas);
  ASSERT_TRUE(capture.ok()) << capture.error();
  const Decoded picture = decode(util::path_from_utf8(capture->path));
  ASSERT_EQ(picture.width, 1280u);
  std::size_t ours_seen = 0, grey = 0;
  for (std::uint32_t y = 0; y < picture.height; ++y)
    for (std::uint32_t x = 0; x < picture.width; ++x) {
      const std::uint8_t* p = picture.rgb.data() + (std::size_t{y} * picture.width + x) * 3;
      ours_seen += p[0] > 160 && p[1] < 100 && p[2] > 160;
      const double sx = x * 1.5, sy = y * 1.5;
      if (sx >= place.x + 6 && sx < place.x + place.width - 6 && sy >= place.y + 6 && sy < place.y + place.height - 6)
        grey += std::abs(p[0] - 128) <= 6 && std::abs(p[1] - 128) <= 6 && std::abs(p[2] - 128) <= 6;
    }
  EXPECT_EQ(ours_seen, 0u) << "pixels of the window that left";
  EXPECT_GT(grey, 0u);
  // Away from it the picture is the screen.
  const std::uint8_t* green = picture.rgb.data() + (std::size_t{200} * 1280 + 900) * 3;
  EXPECT_GT(green[1], 200);
  desk::win::discard_capture(*capture);
  XDestroyWindow(display_, ours);
  XDestroyWindow(display_, under);
  XSync(display_, False);
}

TEST_F(CaptureLinux, TheMonitorUnderAPointIsCaptured) {
  PrivateRuntime runtime;
  draw_pattern(display_);
  const auto monitor = desk::win::monitor_for_point(100, 100);
  const auto capture = desk::win::capture_screen_at(100, 100);
  ASSERT_TRUE(capture.ok()) << capture.error();
  EXPECT_EQ(capture->width, 1280u);
  EXPECT_EQ(capture->height, 720u);
  EXPECT_EQ(capture->monitor.x, monitor.left);
  EXPECT_EQ(capture->monitor.w, monitor.desk_width());
  EXPECT_EQ(capture->monitor.h, monitor.desk_height());
  // The black square, 1500..1700 x 100..300 on the display, is at two thirds of that.
  const Decoded picture = decode(util::path_from_utf8(capture->path));
  ASSERT_EQ(picture.width, 1280u);
  const std::uint8_t* inside = picture.rgb.data() + (std::size_t{133} * 1280 + 1066) * 3;
  EXPECT_LT(inside[0] + inside[1] + inside[2], 24);
  desk::win::discard_capture(*capture);
}

TEST_F(CaptureLinux, OverlappingCapturesEachKeepTheirOwnFile) {
  PrivateRuntime runtime;
  draw_pattern(display_);
  std::vector<util::Result<desk::win::Capture>> results(4, util::fail("not run"));
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < results.size(); ++i)
    threads.emplace_back([&, i] { results[i] = desk::win::capture_monitor({0, 0, 1920, 1080, 1.0}); });
  for (auto& t : threads) t.join();
  std::set<std::string> paths;
  for (const auto& r : results) {
    ASSERT_TRUE(r.ok()) << r.error();
    paths.insert(r->path);
    EXPECT_EQ(decode(util::path_from_utf8(r->path)).width, 1280u);
  }
  EXPECT_EQ(paths.size(), results.size());
}

TEST_F(CaptureLinux, ScreenshotsLeftFromAnEarlierRunAreSweptAfterAnHour) {
  PrivateRuntime runtime;
  std::filesystem::create_directory(runtime.folder());
  chmod(runtime.folder().c_str(), 0700);
  const auto old_shot = runtime.folder() / "velorin-shot-1-0.jpg";
  const auto recent_shot = runtime.folder() / "velorin-shot-1-1.jpg";
  const auto other = runtime.folder() / "notes.txt";
  for (const auto& file : {old_shot, recent_shot, other}) test::write_file(file, "x");
  const auto two_hours_ago = std::filesystem::file_time_type::clock::now() - std::chrono::hours(2);
  std::filesystem::last_write_time(old_shot, two_hours_ago);
  std::filesystem::last_write_time(other, two_hours_ago);
  const auto capture = desk::win::capture_monitor({0, 0, 64, 64, 1.0});
  ASSERT_TRUE(capture.ok()) << capture.error();
  EXPECT_FALSE(std::filesystem::exists(old_shot));
  EXPECT_TRUE(std::filesystem::exists(recent_shot));
  EXPECT_TRUE(std::filesystem::exists(other));
}

TEST_F(CaptureLinux, ScreenshotFolderIsPrivate) {
  test::TempDir dir;
  test::ScopedEnv env;
  // A runtime folder that others may enter is not used: the user's cache is, in a 0700 folder.
  const auto open_runtime = dir.path() / "run";
  std::filesystem::create_directories(open_runtime);
  chmod(open_runtime.c_str(), 0755);
  env.set("XDG_RUNTIME_DIR", open_runtime.string());
  env.set("XDG_CACHE_HOME", (dir.path() / "cache").string());
  const auto folder = platform::private_picture_folder();
  ASSERT_TRUE(folder.ok()) << folder.error();
  EXPECT_EQ(*folder, dir.path() / "cache" / "velorin");
  EXPECT_EQ(mode_of(*folder), 0700);
  // A link planted where the folder goes is refused; the program's own folder left open to
  // others is closed again.
  std::filesystem::remove(*folder);
  std::filesystem::create_directory_symlink(dir.path(), *folder);
  EXPECT_FALSE(platform::private_picture_folder().ok());
  std::filesystem::remove(*folder);
  std::filesystem::create_directory(*folder);
  chmod(folder->c_str(), 0755);
  EXPECT_TRUE(platform::private_picture_folder().ok());
  EXPECT_EQ(mode_of(*folder), 0700);
  const auto file = platform::write_private_file(*folder, "velorin-shot-", ".jpg", "picture");
  ASSERT_TRUE(file.ok()) << file.error();
  EXPECT_EQ(mode_of(*file), 0600);
}

// A server without MIT-SHM (as over a network): the pixels come the plain way.
TEST(CaptureLinuxPlain, WithoutSharedMemoryTheCopyStillWorks) {
  test::VirtualDisplay screen({"-extension", "MIT-SHM"});
  if (screen.name().empty()) GTEST_SKIP() << "no Xvfb";
  Display* display = XOpenDisplay(screen.name().c_str());
  ASSERT_NE(display, nullptr);
  int opcode = 0, event = 0, error = 0;
  EXPECT_FALSE(XQueryExtension(display, "MIT-SHM", &opcode, &event, &error));
  draw_pattern(display);
  PrivateRuntime runtime;
  const auto capture = desk::win::capture_monitor({900, 500, 120, 80, 1.0});
  ASSERT_TRUE(capture.ok()) << capture.error();
  const Decoded picture = decode(util::path_from_utf8(capture->path));
  ASSERT_EQ(picture.width, 120u);
  ASSERT_EQ(picture.height, 80u);
  // Top left red, bottom right white; (60, 40) in the picture is the corner at (960, 540).
  EXPECT_NEAR(picture.rgb[(5 * 120 + 5) * 3 + 0], 255, 8);
  EXPECT_NEAR(picture.rgb[(5 * 120 + 5) * 3 + 1], 0, 8);
  EXPECT_NEAR(picture.rgb[(75 * 120 + 115) * 3 + 2], 255, 8);
  EXPECT_NEAR(picture.rgb[(75 * 120 + 115) * 3 + 0], 255, 8);
  // A rectangle beyond the screen's edge is the copy's failure, in the user's language.
  const auto outside = desk::win::capture_monitor({1800, 1000, 400, 300, 1.0});
  ASSERT_FALSE(outside.ok());
  EXPECT_TRUE(outside.error().rfind("capture impossible : ", 0) == 0 ||
              outside.error().rfind("couldn't capture the screen: ", 0) == 0)
      << outside.error();
  XCloseDisplay(display);
}

// ---------------------------------------------------------------- the window in front

Window make_window(Display* display, int x, int y, unsigned w, unsigned h, Window parent = None) {
  if (parent == None) parent = DefaultRootWindow(display);
  XSetWindowAttributes attributes{};
  attributes.event_mask = StructureNotifyMask;
  const Window window = XCreateWindow(display, parent, x, y, w, h, 0, CopyFromParent, InputOutput, CopyFromParent,
                                      CWEventMask, &attributes);
  XMapWindow(display, window);
  XEvent event;
  do XWindowEvent(display, window, StructureNotifyMask, &event);
  while (event.type != MapNotify);
  return window;
}

void set_cardinals(Display* display, Window window, const char* name, Atom type, std::vector<long> values) {
  XChangeProperty(display, window, XInternAtom(display, name, False), type, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(values.data()), static_cast<int>(values.size()));
}

void set_utf8(Display* display, Window window, const char* name, const std::string& text) {
  XChangeProperty(display, window, XInternAtom(display, name, False), XInternAtom(display, "UTF8_STRING", False), 8,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
}

void set_machine(Display* display, Window window, std::string host) {
  XTextProperty property{};
  property.value = reinterpret_cast<unsigned char*>(host.data());
  property.encoding = XA_STRING;
  property.format = 8;
  property.nitems = host.size();
  XSetWMClientMachine(display, window, &property);
}

std::string this_host() {
  char name[HOST_NAME_MAX + 1] = {};
  gethostname(name, sizeof name - 1);
  return name;
}

TEST_F(CaptureLinux, FocusedWindowWithoutWindowManager) {
  const Window window = make_window(display_, 100, 200, 300, 150);
  set_utf8(display_, window, "_NET_WM_NAME", "Facture n° 12 — Éditeur");
  set_cardinals(display_, window, "_NET_WM_PID", XA_CARDINAL, {static_cast<long>(getpid())});
  set_machine(display_, window, this_host());
  // The focus on an inner window still names its top-level window.
  const Window inner = make_window(display_, 10, 10, 50, 50, window);
  XSetInputFocus(display_, inner, RevertToParent, CurrentTime);
  XSync(display_, False);
  const auto info = desk::win::foreground_window_info();
  EXPECT_EQ(info.title, "Facture n° 12 — Éditeur");
  // The program is named after this test program's own file.
  EXPECT_EQ(info.program, std::filesystem::read_symlink("/proc/self/exe").filename().string());
  const auto frame = desk::win::foreground_frame();
  const auto monitor = desk::win::monitor_at_physical(250, 275);
  EXPECT_EQ(frame, desk::win::frame_to_desk(monitor, 100, 200, 400, 350));
}

TEST_F(CaptureLinux, ActiveWindowOfAWindowManagerWithItsFrame) {
  // A window manager's word wins over the focus: _NET_ACTIVE_WINDOW names the window, and
  // _NET_FRAME_EXTENTS (left, right, top, bottom) its decorations.
  const Window focused = make_window(display_, 0, 0, 50, 50);
  XSetInputFocus(display_, focused, RevertToParent, CurrentTime);
  const Window window = make_window(display_, 400, 300, 640, 480);
  XStoreName(display_, window, "Caf\xe9");  // WM_NAME in Latin-1
  set_cardinals(display_, window, "_NET_FRAME_EXTENTS", XA_CARDINAL, {4, 6, 30, 8});
  set_cardinals(display_, window, "_NET_WM_PID", XA_CARDINAL, {static_cast<long>(getpid())});
  set_machine(display_, window, "another-machine.example");  // a pid of another machine means nothing here
  set_cardinals(display_, DefaultRootWindow(display_), "_NET_ACTIVE_WINDOW", XA_WINDOW, {static_cast<long>(window)});
  XSync(display_, False);
  const auto info = desk::win::foreground_window_info();
  EXPECT_EQ(info.title, "Café");
  EXPECT_EQ(info.program, "");
  const auto monitor = desk::win::monitor_at_physical(700, 500);
  EXPECT_EQ(desk::win::foreground_frame(), desk::win::frame_to_desk(monitor, 396, 270, 1046, 788));
}

TEST_F(CaptureLinux, ProgramWindowInsideAFrameAndLongTitles) {
  // A reparenting window manager without the EWMH properties: the frame has the focus, the
  // program's window inside it carries WM_STATE and the title.
  const Window frame = make_window(display_, 50, 60, 700, 500);
  const Window client = make_window(display_, 5, 25, 690, 470, frame);
  set_cardinals(display_, client, "WM_STATE", XInternAtom(display_, "WM_STATE", False), {1, 0});
  set_utf8(display_, client, "_NET_WM_NAME", std::string(600, 'a'));
  XSetInputFocus(display_, frame, RevertToParent, CurrentTime);
  XSync(display_, False);
  const auto info = desk::win::foreground_window_info();
  EXPECT_EQ(info.title, std::string(511, 'a'));
  EXPECT_EQ(info.program, "");  // no _NET_WM_PID
  const auto monitor = desk::win::monitor_at_physical(400, 320);
  EXPECT_EQ(desk::win::foreground_frame(), desk::win::frame_to_desk(monitor, 55, 85, 745, 555));
  // A title cut inside a character pair shows the replacement character for the half.
  set_utf8(display_, client, "_NET_WM_NAME", std::string(510, 'b') + "\xF0\x9F\x98\x80");
  XSync(display_, False);
  EXPECT_EQ(desk::win::foreground_window_info().title, std::string(510, 'b') + "\xEF\xBF\xBD");
}

TEST_F(CaptureLinux, TheProgramsWindowNamedActiveIsReadInItsFrameAndNotOnceGone) {
  // What EWMH managers do: _NET_ACTIVE_WINDOW names the program's window (with WM_STATE)
  // inside the manager's frame, whose decorations _NET_FRAME_EXTENTS gives.
  const Window frame = make_window(display_, 200, 100, 520, 420);
  const Window client = make_window(display_, 10, 30, 500, 380, frame);
  set_cardinals(display_, client, "WM_STATE", XInternAtom(display_, "WM_STATE", False), {1, 0});
  set_cardinals(display_, client, "_NET_FRAME_EXTENTS", XA_CARDINAL, {10, 10, 30, 10});
  set_utf8(display_, client, "_NET_WM_NAME", "Formulaire");
  set_cardinals(display_, DefaultRootWindow(display_), "_NET_ACTIVE_WINDOW", XA_WINDOW, {static_cast<long>(client)});
  XSync(display_, False);
  const auto info = desk::win::foreground_window_info();
  EXPECT_EQ(info.title, "Formulaire");
  ASSERT_TRUE(info.frame);
  EXPECT_EQ(info.frame->x, 200);
  EXPECT_EQ(info.frame->y, 100);
  EXPECT_EQ(info.frame->width, 520);
  EXPECT_EQ(info.frame->height, 420);
  // Closed meanwhile, while the manager still names it: nothing is read of it.
  XDestroyWindow(display_, client);
  XSync(display_, False);
  const auto gone = desk::win::foreground_window_info();
  EXPECT_EQ(gone.title, "");
  EXPECT_FALSE(gone.frame);
}

TEST_F(CaptureLinux, NoWindowInFront) {
  XSetInputFocus(display_, PointerRoot, RevertToPointerRoot, CurrentTime);
  XSync(display_, False);
  const auto info = desk::win::foreground_window_info();
  EXPECT_EQ(info.title, "");
  EXPECT_EQ(info.program, "");
  EXPECT_EQ(desk::win::foreground_frame(), desk::win::DeskRect{});
}

// The bubble shows the capture's error after "couldn't capture the screen: ": it says the
// picture could not be saved; the folder and the system's reason go to the log only.
TEST_F(CaptureLinux, AFolderFailureKeepsItsPathOutOfTheBubble) {
  test::DataFolders data;
  PrivateRuntime runtime;
  std::filesystem::create_directory_symlink("/", runtime.folder());  // a folder that is refused
  const auto capture = desk::win::capture_monitor({0, 0, 64, 64, 1.0});
  ASSERT_FALSE(capture.ok());
  EXPECT_EQ(capture.error(), i18n::pick("je n'ai pas pu enregistrer l'image", "I couldn't save the picture"));
  EXPECT_EQ(capture.error().find(runtime.folder().parent_path().string()), std::string::npos);
  const std::string log = test::read_file(log::path());
  EXPECT_NE(log.find(runtime.folder().string()), std::string::npos) << log;
}

}  // namespace
}  // namespace velorin
