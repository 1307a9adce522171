#pragma once
// A desktop session for the tests that need one beyond the X display: a D-Bus session with
// the accessibility bus on it, children in process groups of their own, and the small GTK
// form window.
#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "linux/announced_line.h"
#include "support/test_support.h"
#include "support/wait.h"
#include "uia/snapshot.h"
#include "util/utf.h"

namespace velorin::test {

using Clock = std::chrono::steady_clock;

// A child in a process group of its own, so that whatever it starts goes with it.
class GroupChild {
 public:
  GroupChild(const std::vector<std::string>& args, int fd_as_3 = -1) {
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      // Only async-signal-safe calls until exec. The child follows the test if it dies.
      setpgid(0, 0);
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(127);
      const int null = open("/dev/null", O_WRONLY);
      if (null >= 0) {
        dup2(null, 1);
        dup2(null, 2);
      }
      if (fd_as_3 >= 0) dup2(fd_as_3, 3);  // dup2 clears close-on-exec on the copy
      execvp(argv[0], argv.data());
      _exit(127);
    }
    if (pid_ > 0) setpgid(pid_, pid_);  // also from here, so the group exists before any kill
  }
  ~GroupChild() { stop(); }
  GroupChild(const GroupChild&) = delete;
  GroupChild& operator=(const GroupChild&) = delete;
  bool started() const { return pid_ > 0; }
  void stop() {
    if (pid_ <= 0) return;
    kill(-pid_, SIGTERM);
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    kill(-pid_, SIGKILL);  // anything of the group that outlived its parent
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// A D-Bus session with the accessibility bus launcher on it.
class AccessibilityBus {
 public:
  AccessibilityBus() {
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return;
    session_ = std::make_unique<GroupChild>(
        std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--print-address=3"}, report[1]);
    close(report[1]);
    const std::string address = announced_line(report[0], std::chrono::seconds(60), "dbus-daemon");
    close(report[0]);
    if (address.empty()) return;
    env_.set("DBUS_SESSION_BUS_ADDRESS", address);
    env_.set("NO_AT_BRIDGE", std::nullopt);
    env_.set("GTK_A11Y", std::nullopt);
    env_.set("GSETTINGS_BACKEND", "memory");
    env_.set("AT_SPI_BUS_ADDRESS", std::nullopt);
    launcher_ = std::make_unique<GroupChild>(
        std::vector<std::string>{"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"});
    ready_ = wait_until([&address] { return has_owner(address, "org.a11y.Bus"); });
  }
  ~AccessibilityBus() {
    launcher_.reset();
    session_.reset();
  }
  bool ready() const { return ready_; }

 private:
  static bool has_owner(const std::string& address, const char* name) {
    GError* error = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (bus == nullptr) {
      g_clear_error(&error);
      return false;
    }
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name),
                                                  G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
    bool owned = false;
    if (reply != nullptr) {
      gboolean value = FALSE;
      g_variant_get(reply, "(b)", &value);
      owned = value != FALSE;
      g_variant_unref(reply);
    }
    g_clear_error(&error);
    g_object_unref(bus);
    return owned;
  }

  test::ScopedEnv env_;
  std::unique_ptr<GroupChild> session_;
  std::unique_ptr<GroupChild> launcher_;
  bool ready_ = false;
};

// One running form window and its state file.
class FormWindow {
 public:
  FormWindow(const std::filesystem::path& dir, const std::string& title, bool with_secret = true)
      : state_(dir / (title + ".state")),
        child_(with_secret ? std::vector<std::string>{VELORIN_FORM_WINDOW, title, util::path_to_utf8(state_)}
                           : std::vector<std::string>{VELORIN_FORM_WINDOW, title, util::path_to_utf8(state_),
                                                      "sans-secret"}) {}
  bool started() const { return child_.started(); }

  std::map<std::string, std::string> state() const {
    std::map<std::string, std::string> values;
    std::error_code error;
    if (!std::filesystem::exists(state_, error)) return values;
    std::istringstream lines(read_file(state_));
    for (std::string line; std::getline(lines, line);) {
      const auto eq = line.find('=');
      if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
  }
  std::uintptr_t xid() const {
    const auto values = state();
    const auto it = values.find("xid");
    return it == values.end() ? 0 : static_cast<std::uintptr_t>(std::stoull(it->second));
  }
  uia::Rect place(const std::string& key) const {
    std::istringstream in(state().at(key));
    uia::Rect r;
    in >> r.x >> r.y >> r.width >> r.height;
    return r;
  }

 private:
  std::filesystem::path state_;
  GroupChild child_;
};

}  // namespace velorin::test
