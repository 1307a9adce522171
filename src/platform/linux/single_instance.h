#pragma once
// The single-instance guard on Linux: a lock file and a local socket in the user's
// runtime folder. Needs no D-Bus session, so it also works on a bare virtual display.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform::linux_app {

class SingleInstance {
 public:
  ~SingleInstance();

  // Becomes the running instance, or hands the launch over to the one that runs.
  // Returns true when this process is the running instance; false after a hand-over
  // (or when no running instance answered: the launch is then dropped too).
  bool acquire(const std::string& identifier, const std::vector<std::string>& args);

  // Called on the main thread for each later launch; starts watching the socket.
  // At most kMaxConnections are read at once, each for kIdleSeconds at most; when
  // they are all taken, or the process is out of descriptors, the socket is left
  // alone for a moment instead of being polled again and again.
  void watch(std::function<void(std::vector<std::string> args, std::string cwd)> on_launch);

  static constexpr int kMaxConnections = 16;
  static constexpr unsigned kIdleSeconds = 3;

  struct Listener;

 private:
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  std::string socket_path_;
  Listener* listener_ = nullptr;  // lives as long as the loop that watches
};

// The per-user runtime folder: XDG_RUNTIME_DIR, or a private folder in /tmp.
// Nothing when no folder owned by this user alone can be had.
std::optional<std::string> runtime_dir();

}  // namespace platform::linux_app
