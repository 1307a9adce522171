#pragma once
// A window manager and a compositing manager on a test's own display, started and
// stopped by the test: openbox, xfwm4 with its compositing on or off, fluxbox, xcompmgr.
#include <X11/Xlib.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace velorin::test {

struct DesktopKind {
  const char* name;
  // Started in order; each stays until the session ends.
  std::vector<std::vector<std::string>> programs;
  bool manager = false;     // a window manager runs
  bool compositor = false;  // a compositing manager runs (it owns _NET_WM_CM_S<screen>)
  // The manager takes the WM_S<screen> selection as it starts (fluxbox never does: its
  // _NET_SUPPORTING_WM_CHECK window is its only sign of readiness).
  bool takes_selection = true;
  // Settings of the manager (path under its home, text): when there are any, the manager
  // runs with a home of its own that holds them, and the test's home is left alone.
  std::vector<std::pair<std::string, std::string>> home_files = {};
};

// The desktops the tests run on.
const std::vector<DesktopKind>& desktop_kinds();

class DesktopSession {
 public:
  DesktopSession(Display* display, const DesktopKind& kind);
  ~DesktopSession();
  DesktopSession(const DesktopSession&) = delete;
  DesktopSession& operator=(const DesktopSession&) = delete;

  // The program that is not installed here; empty when all are.
  const std::string& missing() const { return missing_; }
  // Whether the manager and the compositor were ready in time.
  bool ready() const { return waiting_for_.empty(); }
  // What never came when not ready: which program, which sign of readiness.
  const std::string& waiting_for() const { return waiting_for_; }

  // What the programs of the session are doing: running or ended (with their status).
  std::string programs_state();

  // Stops the compositing manager (the last program) and waits until its selection is free.
  bool stop_compositor();

 private:
  Display* display_;
  std::vector<pid_t> pids_;
  std::vector<std::string> names_;
  std::string missing_;
  std::filesystem::path manager_home_;
  std::string waiting_for_ = "the session to start";
};

// Whether the selection has an owner on the default screen.
bool selection_owned(Display* display, const std::string& name_without_screen);

// Whether a window manager has finished starting: the root's _NET_SUPPORTING_WM_CHECK
// names a window whose own property names itself (the last thing a manager sets up).
bool manager_ready(Display* display);

// How long a test waits for something of a desktop (a manager starting, a window mapped):
// room for a loaded machine, where eight tests run at once, each with its own X server,
// manager and web process.
inline constexpr std::chrono::seconds kDesktopPatience{90};

}  // namespace velorin::test
