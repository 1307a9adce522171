/*
 * Runs a real window manager, with or without a compositor, on a given X display so that tests can
 * work against a live desktop. A table of kinds says which programs to start; the constructor
 * starts them in order and waits on the X server for each sign of readiness before going on.
 * Failure is not thrown: it is left as text in missing_ or waiting_for_. The process ids and names
 * collected on the way serve the state report, the stopping of the compositor and the destructor,
 * which ends whatever is still listed.
 */
#include <gtest/gtest.h>

#include "linux/desktop_session.h"

#include <X11/Xatom.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "linux/real_program.h"
#include "linux/virtual_display.h"

namespace velorin::test {
namespace {

bool on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    if (!folder.empty() && access((std::filesystem::path(folder) / program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// The kernel's word on a process: its state letter and where it sleeps.
std::string process_state(pid_t pid) {
  // The program name in the stat line stands in parentheses and may itself hold spaces or ")", so
  // the last ")" is the one to search for. In "42 (a) b) S 1" the state letter S sits two
  // characters after it.
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  std::string state = close != std::string::npos && close + 2 < stat.size() ? stat.substr(close + 2, 1) : "?";
  return state + " in " + read_file("/proc/" + std::to_string(pid) + "/wchan");
}

}  // namespace

// The first program of a kind is its window manager and the last its compositor; xfwm4 does both
// in one process. The constructor and stop_compositor() rely on this order.
const std::vector<DesktopKind>& desktop_kinds() {
  static const std::vector<DesktopKind> kinds = {
      {"openbox", {{"openbox", "--sm-disable"}}, true, false},
      {"openbox_xcompmgr", {{"openbox", "--sm-disable"}, {"xcompmgr"}}, true, true},
      {"xfwm4_compositing", {{"xfwm4", "--compositor=on", "--vblank=off"}}, true, true},
      {"xfwm4_plain", {{"xfwm4", "--compositor=off"}}, true, false},
      {"fluxbox",
       {{"fluxbox"}},
       true,
       false,
       false,
       // No toolbar (its tray would hold the program's icon) and no wallpaper (Debian's
       // style paints one the tests would take for the ghost's colours).
       {{".fluxbox/init", "session.screen0.toolbar.visible: false\nsession.screen0.toolbar.tools: clock\n"},
        {".fluxbox/overlay", "background: none\n"}}},
  };
  return kinds;
}

// These selections exist once per screen, with the number in the name: "WM_S" on screen 0 becomes
// "WM_S0".
bool selection_owned(Display* display, const std::string& name_without_screen) {
  const std::string name = name_without_screen + std::to_string(DefaultScreen(display));
  return XGetSelectionOwner(display, XInternAtom(display, name.c_str(), False)) != None;
}

namespace {

// The window that a window property of `window` names, or None.
Window window_property(Display* display, Window window, Atom property) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  Window named = None;
  if (XGetWindowProperty(display, window, property, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
          Success &&
      data != nullptr && type == XA_WINDOW && format == 32 && count == 1)
    named = *reinterpret_cast<Window*>(data);
  // Xlib can hand back a buffer even when the type or count does not match, so it is freed on
  // every path.
  if (data != nullptr) XFree(data);
  return named;
}

}  // namespace

// The root must name a window and that window must name itself; the root's property alone is not
// enough.
bool manager_ready(Display* display) {
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  const Window named = window_property(display, DefaultRootWindow(display), check);
  return named != None && window_property(display, named, check) == named;
}

DesktopSession::DesktopSession(Display* display, const DesktopKind& kind) : display_(display) {
  for (const auto& program : kind.programs) {
    // Every program is looked up before the first one starts, so a missing one leaves nothing
    // running.
    if (!on_path(program[0])) {
      missing_ = program[0];
      return;
    }
  }
  if (!kind.home_files.empty()) {
    // The process id separates test processes running side by side, the counter sessions within
    // one process.
    static int sessions = 0;
    manager_home_ = std::filesystem::temp_directory_path() /
                    ("velorin-wm-home-" + std::to_string(getpid()) + "-" + std::to_string(++sessions));
    for (const auto& [path, text] : kind.home_files) {
      const auto file = manager_home_ / path;
      std::filesystem::create_directories(file.parent_path());
      write_file(file, text);
    }
  }
  for (const auto& program : kind.programs) {
    std::vector<std::string> command = program;
    // Only the manager gets the private home: "fluxbox" becomes "env HOME=<folder> fluxbox". env
    // replaces itself with the program, so the process id stays valid for signals.
    if (&program == &kind.programs.front() && !manager_home_.empty())
      command.insert(command.begin(), {"env", "HOME=" + manager_home_.string()});
    const pid_t pid = spawn_quiet(command);
    if (pid < 0) {
      waiting_for_ = program[0] + " to start";
      return;
    }
    // Recorded before any wait, so the destructor also ends a program that never became ready.
    pids_.push_back(pid);
    names_.push_back(program[0]);
    // Nothing is mapped before the manager is ready (a window mapped while it starts may
    // never be managed), and the compositor comes after it, as in a session.
    if (&program == &kind.programs.front() && kind.manager) {
      if (kind.takes_selection && !eventually([&] { return selection_owned(display_, "WM_S"); }, kDesktopPatience)) {
        waiting_for_ = program[0] + " to take the WM_S selection";
        return;
      }
      if (!eventually([&] { return manager_ready(display_); }, kDesktopPatience)) {
        waiting_for_ = program[0] + " to set its _NET_SUPPORTING_WM_CHECK window" +
                       (kind.takes_selection ? "" : " (it takes no WM_S selection; that window is its only sign)");
        return;
      }
    }
  }
  if (kind.compositor &&
      !eventually([&] { return selection_owned(display_, "_NET_WM_CM_S"); }, kDesktopPatience)) {
    waiting_for_ = kind.programs.back()[0] + " to take the _NET_WM_CM_S selection";
    return;
  }
  // Reached only when every wait succeeded; an empty text means the desktop is up.
  waiting_for_.clear();
}

namespace {

// Asks a program to end, and ends it for good when it has not within a few seconds (xfwm4
// can sit on a blocked SIGTERM while it waits on its display).
void end_program(pid_t pid) {
  kill(pid, SIGTERM);
  const bool ended = eventually([&] { return waitpid(pid, nullptr, WNOHANG) == pid; }, std::chrono::seconds(5));
  if (ended) return;
  kill(pid, SIGKILL);
  // SIGKILL cannot be blocked, so this wait may block; it also collects the process, leaving no
  // zombie.
  waitpid(pid, nullptr, 0);
}

}  // namespace

DesktopSession::~DesktopSession() {
  // Last started, first ended: a separate compositor goes before its manager, and the home folder
  // is removed only once no program uses it.
  for (auto it = pids_.rbegin(); it != pids_.rend(); ++it) end_program(*it);
  std::error_code ignored;
  if (!manager_home_.empty()) std::filesystem::remove_all(manager_home_, ignored);
}

std::string DesktopSession::programs_state() {
  std::string state;
  for (std::size_t i = 0; i < pids_.size(); ++i) {
    int status = 0;
    const pid_t ended = waitpid(pids_[i], &status, WNOHANG);
    state += names_[i] + (ended == pids_[i] ? (WIFSIGNALED(status) ? " killed by signal " + std::to_string(WTERMSIG(status))
                                                                    : " ended with " + std::to_string(WEXITSTATUS(status)))
                                            : " running (" + process_state(pids_[i]) + ")") +
             "; ";
  }
  return state + (manager_ready(display_) ? "manager ready" : "no manager");
}

// Returns false for a kind with a single program, since ending that would take the manager down
// too. The id and name are dropped together to keep both lists in step and to keep the destructor
// from signalling a process already collected.
bool DesktopSession::stop_compositor() {
  if (pids_.size() < 2) return false;
  end_program(pids_.back());
  pids_.pop_back();
  names_.pop_back();
  // The server clears the owner when the compositor's connection closes, which the test's own
  // connection may see slightly later.
  return eventually([&] { return !selection_owned(display_, "_NET_WM_CM_S"); }, kDesktopPatience);
}

}  // namespace velorin::test
