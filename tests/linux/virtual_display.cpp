#include "linux/virtual_display.h"

#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <vector>

#include "linux/announced_line.h"

extern char** environ;

namespace velorin::test {
namespace {

// The tests talk to X from several threads (the program's loop, key presses, window
// lookups): Xlib must be made thread-safe before its very first call in the process.
const Status x_threads = XInitThreads();

}  // namespace

VirtualDisplay::VirtualDisplay() : VirtualDisplay(std::vector<std::string>{}) {}

VirtualDisplay::VirtualDisplay(const std::vector<std::string>& server_arguments) {
  // Xvfb picks a free display number itself and reports it, so two tests starting at
  // the same moment can never end up on one display.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return;
  std::vector<std::string> command = {"Xvfb", "-displayfd", "3", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"};
  command.insert(command.end(), server_arguments.begin(), server_arguments.end());
  const pid_t pid = spawn_quiet(command, report[1]);
  close(report[1]);
  if (pid < 0) {  // no Xvfb on this machine
    close(report[0]);
    return;
  }
  const std::string number = announced_line(report[0], std::chrono::seconds(60), "Xvfb");
  close(report[0]);
  if (number.empty()) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return;
  }
  server_ = pid;
  name_ = ":" + number;
  env_.set("DISPLAY", name_);
}

VirtualDisplay::~VirtualDisplay() {
  if (server_ > 0) {
    kill(server_, SIGTERM);
    waitpid(server_, nullptr, 0);
  }
}

pid_t spawn_quiet(const std::vector<std::string>& args, int fd_as_3) {
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (fd_as_3 >= 0) posix_spawn_file_actions_adddup2(&actions, fd_as_3, 3);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

void chord(Display* display, std::initializer_list<KeySym> keys) {
  std::vector<KeyCode> codes;
  for (const KeySym sym : keys) codes.push_back(XKeysymToKeycode(display, sym));
  for (const KeyCode code : codes) XTestFakeKeyEvent(display, code, True, CurrentTime);
  for (auto it = codes.rbegin(); it != codes.rend(); ++it) XTestFakeKeyEvent(display, *it, False, CurrentTime);
  XSync(display, False);
}

bool holds_focus(Display* display, Window window) {
  Window focused = None;
  int revert = 0;
  XGetInputFocus(display, &focused, &revert);
  while (focused != None && focused != PointerRoot) {
    if (focused == window) return true;
    Window root = None, parent = None;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, focused, &root, &parent, &children, &count)) return false;
    if (children != nullptr) XFree(children);
    if (parent == root) return false;
    focused = parent;
  }
  return false;
}

}  // namespace velorin::test
