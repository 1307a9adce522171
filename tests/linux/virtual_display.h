#pragma once
// A private virtual X display (Xvfb) for one test, so that tests which move the
// pointer or read the screen never disturb each other when they run side by side.
#include <X11/Xlib.h>
#include <sys/types.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace velorin::test {

class VirtualDisplay {
 public:
  VirtualDisplay();
  // With more arguments for the server, e.g. {"-extension", "MIT-SHM"} to leave one out.
  explicit VirtualDisplay(const std::vector<std::string>& server_arguments);
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  // Empty when no display could be started (Xvfb missing).
  const std::string& name() const { return name_; }

 private:
  pid_t server_ = -1;
  std::string name_;
  ScopedEnv env_;
};

// Starts a program found on PATH with its output sent to /dev/null (so it never holds
// the test runner's pipes open), optionally handing it fd_as_3 as its descriptor 3.
// Returns the child's pid, or -1 when it cannot be started.
pid_t spawn_quiet(const std::vector<std::string>& args, int fd_as_3 = -1);

// Presses the keys in order through XTest, then releases them in reverse.
void chord(Display* display, std::initializer_list<KeySym> keys);

// The keyboard focus is on the window or inside it (under a window manager GTK gives it
// to a child of its own).
bool holds_focus(Display* display, Window window);

}  // namespace velorin::test
