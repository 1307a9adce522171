#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

extern char** environ;

namespace platform {
namespace {

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

bool removed(const char* entry, const std::vector<std::string>& names) {
  for (const auto& name : names) {
    if (std::strncmp(entry, name.c_str(), name.size()) == 0 && entry[name.size()] == '=') return true;
  }
  return false;
}

class PosixChild final : public Child {
 public:
  PosixChild(pid_t pid, int in, int out, int err) : pid_(pid), in_(in), out_(out), err_(err) {}
  ~PosixChild() override {
    close_fd(in_);
    close_fd(out_);
    close_fd(err_);
    if (!reaped_) wait();
  }

  std::string write_stdin(std::string_view bytes) override {
    std::size_t done = 0;
    while (done < bytes.size()) {
      // A socket, not a pipe, so that a child that died gives EPIPE instead of SIGPIPE.
      const ssize_t n = ::send(in_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return n < 0 ? std::strerror(errno) : "failed to write whole buffer";
      done += static_cast<std::size_t>(n);
    }
    return {};
  }

  void close_stdin() override { close_fd(in_); }

  ReadResult read_stdout(char* buffer, std::size_t size, std::chrono::steady_clock::time_point deadline) override {
    return read_from(out_, buffer, size, deadline);
  }
  ReadResult read_stderr(char* buffer, std::size_t size, std::chrono::steady_clock::time_point deadline) override {
    return read_from(err_, buffer, size, deadline);
  }

  void kill() override {
    std::lock_guard lock(mutex_);
    // The whole group: a grandchild holding the pipes must not outlive the child.
    // Before the child is reaped its id cannot name another group.
    if (!reaped_) {
      ::kill(-pid_, SIGKILL);
      ::kill(pid_, SIGKILL);
    }
  }

  int wait() override {
    // Wait without reaping first, so kill() can never hit a reused process id.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    std::lock_guard lock(mutex_);
    if (reaped_) return -1;
    int status = 0;
    pid_t r;
    do {
      r = ::waitpid(pid_, &status, 0);
    } while (r < 0 && errno == EINTR);
    reaped_ = true;
    if (r < 0) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return -1;
  }

 private:
  static ReadResult read_from(int fd, char* buffer, std::size_t size, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return {ReadStatus::timeout, 0, {}};
      pollfd p{fd, POLLIN, 0};
      const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1'000'000)));
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return {ReadStatus::error, 0, std::strerror(errno)};
      if (ready == 0) continue;
      const ssize_t n = ::read(fd, buffer, size);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return {ReadStatus::error, 0, std::strerror(errno)};
      if (n == 0) return {ReadStatus::end, 0, {}};
      return {ReadStatus::data, static_cast<std::size_t>(n), {}};
    }
  }

  pid_t pid_;
  int in_, out_, err_;
  std::mutex mutex_;
  bool reaped_ = false;
};

}  // namespace

StartResult start_child(const ChildSettings& settings) {
  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  StartResult result;
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0 || ::pipe2(out, O_CLOEXEC) != 0 ||
      ::pipe2(err, O_CLOEXEC) != 0) {
    result.error = std::strerror(errno);
    for (int* fds : {in, out, err}) {
      close_fd(fds[0]);
      close_fd(fds[1]);
    }
    return result;
  }
  ::shutdown(in[1], SHUT_RD);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  if (!settings.working_dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, settings.working_dir.c_str());

  std::vector<std::string> args;
  args.push_back(settings.program.string());
  args.insert(args.end(), settings.args.begin(), settings.args.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    if (!removed(*e, settings.remove_env)) envp.push_back(*e);
  }
  envp.push_back(nullptr);

  // A group of its own, so that kill() reaches what the child starts.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);

  pid_t pid = 0;
  // A bare name is searched on PATH; anything with a slash is taken as a path.
  const bool search = settings.program.string().find('/') == std::string::npos;
  const int rc = search ? ::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data())
                        : ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close_fd(in[0]);
  close_fd(out[1]);
  close_fd(err[1]);
  if (rc != 0) {
    result.error = std::strerror(rc);
    close_fd(in[1]);
    close_fd(out[0]);
    close_fd(err[0]);
    return result;
  }
  result.child = std::make_unique<PosixChild>(pid, in[1], out[0], err[0]);
  return result;
}

}  // namespace platform
