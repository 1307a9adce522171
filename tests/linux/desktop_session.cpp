#include <gtest/gtest.h>

#include "linux/desktop_session.h"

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

}  // namespace

const std::vector<DesktopKind>& desktop_kinds() {
  static const std::vector<DesktopKind> kinds = {
      {"openbox", {{"openbox", "--sm-disable"}}, true, false},
      {"openbox_xcompmgr", {{"openbox", "--sm-disable"}, {"xcompmgr"}}, true, true},
      {"xfwm4_compositing", {{"xfwm4", "--compositor=on", "--vblank=off"}}, true, true},
      {"xfwm4_plain", {{"xfwm4", "--compositor=off"}}, true, false},
  };
  return kinds;
}

bool selection_owned(Display* display, const std::string& name_without_screen) {
  const std::string name = name_without_screen + std::to_string(DefaultScreen(display));
  return XGetSelectionOwner(display, XInternAtom(display, name.c_str(), False)) != None;
}

DesktopSession::DesktopSession(Display* display, const DesktopKind& kind) : display_(display) {
  for (const auto& program : kind.programs) {
    if (!on_path(program[0])) {
      missing_ = program[0];
      return;
    }
  }
  for (const auto& program : kind.programs) {
    const pid_t pid = spawn_quiet(program);
    if (pid > 0) pids_.push_back(pid);
    // The compositor comes after the manager has settled, as in a session.
    if (&program == &kind.programs.front() && kind.manager &&
        !eventually([&] { return selection_owned(display_, "WM_S"); }, std::chrono::seconds(30)))
      return;
  }
  ready_ = (!kind.manager || selection_owned(display_, "WM_S")) &&
           (!kind.compositor || eventually([&] { return selection_owned(display_, "_NET_WM_CM_S"); },
                                           std::chrono::seconds(30)));
}

namespace {

// Asks a program to end, and ends it for good when it has not within a few seconds (xfwm4
// can sit on a blocked SIGTERM while it waits on its display).
void end_program(pid_t pid) {
  kill(pid, SIGTERM);
  const bool ended = eventually([&] { return waitpid(pid, nullptr, WNOHANG) == pid; }, std::chrono::seconds(5));
  if (ended) return;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

}  // namespace

DesktopSession::~DesktopSession() {
  for (auto it = pids_.rbegin(); it != pids_.rend(); ++it) end_program(*it);
}

bool DesktopSession::stop_compositor() {
  if (pids_.size() < 2) return false;
  end_program(pids_.back());
  pids_.pop_back();
  return eventually([&] { return !selection_owned(display_, "_NET_WM_CM_S"); }, std::chrono::seconds(10));
}

}  // namespace velorin::test
