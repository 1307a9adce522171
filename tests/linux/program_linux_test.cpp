// The real program on an X display: its windows, their placement and flags, and a
// second launch handed over to the running one.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "support/test_support.h"
#include "util/utf.h"

extern char** environ;

namespace velorin {
namespace {

struct XWindowInfo {
  Window id = 0;
  int x = 0, y = 0, width = 0, height = 0;
  bool viewable = false;
  std::vector<std::string> states;
  bool accepts_input = true;
};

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
      XTranslateCoordinates(display, children[i], attributes.root, 0, 0, &info.x, &info.y, &child);
      info.width = attributes.width;
      info.height = attributes.height;
      info.viewable = attributes.map_state == IsViewable;
      Atom type = 0;
      int format = 0;
      unsigned long n = 0, after = 0;
      unsigned char* data = nullptr;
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
        if (hints->flags & InputHint) info.accepts_input = hints->input != 0;
        XFree(hints);
      }
      found = info;
    }
    if (name != nullptr) XFree(name);
    if (!found) found = find_window(display, children[i], title);
  }
  if (children != nullptr) XFree(children);
  return found;
}

class ProgramLinux : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display_name = std::getenv("DISPLAY");
    if (display_name == nullptr || *display_name == '\0') GTEST_SKIP() << "needs an X display";
    // Windows of other programs may vanish while they are looked at.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    std::filesystem::create_directories(dir.path() / "run");
    std::filesystem::permissions(dir.path() / "run", std::filesystem::perms::owner_all);
    env.set("XDG_RUNTIME_DIR", util::path_to_utf8(dir.path() / "run"));
    env.set("XDG_CONFIG_HOME", util::path_to_utf8(dir.path() / "config"));
  }
  void TearDown() override {
    for (const pid_t pid : started) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (display != nullptr) XCloseDisplay(display);
  }

  pid_t launch(std::vector<std::string> args = {}) {
    std::vector<std::string> argv_text{VELORIN_EXE};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The program's output must not hold the test runner's pipes open.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, VELORIN_EXE, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }

  std::string log_text() { return test::read_file(folders.local() / "state" / "velorin.log"); }

  bool wait_for_log(const std::string& needle, std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (log_text().find(needle) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  int wait_exit(pid_t pid, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
  }

  test::DataFolders folders;
  test::TempDir dir;
  test::ScopedEnv env;
  Display* display = nullptr;
  std::vector<pid_t> started;
};

TEST_F(ProgramLinux, StartsWithTheOverlayUnderTheCursorAndTheSmallWindowsHidden) {
  XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, 700, 500);
  XSync(display, False);
  started.push_back(launch());
  ASSERT_TRUE(wait_for_log("INFO bureau Windows prêt")) << log_text();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  const auto overlay = find_window(display, DefaultRootWindow(display), "velorin-overlay");
  ASSERT_TRUE(overlay);
  EXPECT_TRUE(overlay->viewable);
  EXPECT_EQ(overlay->width, 900);
  EXPECT_EQ(overlay->height, 760);
  EXPECT_EQ(overlay->x, 700 - 450);
  EXPECT_EQ(overlay->y, 500 - 380);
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
  EXPECT_EQ(wait_exit(second, std::chrono::seconds(20)), 0);
  ASSERT_TRUE(wait_for_log("second lancement ignoré"));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const std::string log = log_text();
  std::size_t count = 0;
  const std::string line = "INFO second lancement ignoré : Velorin tourne déjà\n";
  for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++count;
  EXPECT_EQ(count, 1u);
  // The second process made no windows of its own: still exactly one overlay.
  EXPECT_EQ(log.find("démarrage Velorin"), log.rfind("démarrage Velorin"));
}

}  // namespace
}  // namespace velorin
