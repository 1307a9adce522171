#pragma once
// A window manager and a compositing manager on a test's own display, started and
// stopped by the test: openbox, xfwm4 with its compositing on or off, xcompmgr.
#include <X11/Xlib.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace velorin::test {

struct DesktopKind {
  const char* name;
  // Started in order; each stays until the session ends.
  std::vector<std::vector<std::string>> programs;
  bool manager = false;     // a window manager runs (it owns WM_S<screen>)
  bool compositor = false;  // a compositing manager runs (it owns _NET_WM_CM_S<screen>)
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
  // Whether the manager and the compositor took their selections in time.
  bool ready() const { return ready_; }

  // Stops the compositing manager (the last program) and waits until its selection is free.
  bool stop_compositor();

 private:
  Display* display_;
  std::vector<pid_t> pids_;
  std::string missing_;
  bool ready_ = false;
};

// Whether the selection has an owner on the default screen.
bool selection_owned(Display* display, const std::string& name_without_screen);

}  // namespace velorin::test
