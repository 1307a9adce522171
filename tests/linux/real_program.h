#pragma once
// The real program started on a private virtual display, in a temporary home: what the
// tests that drive it from the outside share (its windows as the X server sees them,
// its log, starting and ending it).
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "linux/virtual_display.h"
#include "support/test_support.h"

namespace velorin::test {

// One window, found by its title.
struct XWindowInfo {
  Window id = 0;
  int x = 0, y = 0, width = 0, height = 0;  // on the root window
  bool viewable = false;
  std::vector<std::string> states;  // the _NET_WM_STATE atoms' names
  bool accepts_input = true;        // the WM hints' input flag
};

// The first window under parent (at any depth) titled so.
std::optional<XWindowInfo> find_window(Display* display, Window parent, const std::string& title);

// Polls the test every 100 ms until it holds or the limit passes; the last answer counts.
bool eventually(const std::function<bool()>& test, std::chrono::milliseconds limit = std::chrono::seconds(20));

// Until the window titled so exists and passes the test.
bool window_eventually(Display* display, const std::string& title,
                       const std::function<bool(const XWindowInfo&)>& test, std::chrono::milliseconds limit);

// The viewable top-level windows with their place and size, for a failure's message.
std::string viewable_windows(Display* display);

// A GTK popup menu window shown with its top-left near the point, or 0.
Window popup_menu_near(Display* display, int x, int y);

// Pale lavender pixels of the ghost's body in the 80 x 80 square around the point.
int ghost_body_pixels(Display* display, int cx, int cy);

// Runs a helper program to its end and expects it to succeed.
void run_to_end(const std::vector<std::string>& args);

// A test of the program itself: a virtual display, the program's folders in a temporary
// home, the XDG runtime and config folders inside it. Every pid in `started` is killed
// and reaped at the end.
class RealProgramTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the program with these arguments. Whoever does not wait for its end puts the
  // pid in `started`.
  pid_t launch(std::vector<std::string> args = {});
  // The program's exit code once it ends, 128 for a signal, -1 past the limit (the
  // process is then killed and reaped).
  static int wait_exit(pid_t pid, std::chrono::seconds limit);

  std::string log_text() const;
  bool has_log(const std::string& needle) const;
  std::size_t count_in_log(const std::string& needle) const;
  bool wait_for_log(const std::string& needle, std::chrono::seconds limit = std::chrono::seconds(30)) const;
  // Until the page of the window (overlay, prompt, bar, highlight) has said that it listens:
  // from then on every event sent to it reaches it.
  bool wait_page_ready(const std::string& window, std::chrono::seconds limit = std::chrono::seconds(60)) const;

  VirtualDisplay screen;
  DataFolders folders;
  TempDir dir;
  ScopedEnv env;
  Display* display = nullptr;
  std::vector<pid_t> started;
};

}  // namespace velorin::test
