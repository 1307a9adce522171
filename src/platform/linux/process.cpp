#include "platform/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/linux/error_facts.h"

extern char** environ;

namespace platform {
namespace {

// Each child runs under a keeper: a small process forked from this one that is the
// children's subreaper. Whatever the child starts stays below the keeper, even a
// grandchild that leaves the process group and the session (setsid) or outlives its
// parent, so ending the keeper's tree ends all of it, and nothing reaches init. The
// keeper also ends its tree when the program itself is gone, killed included.
// Between the fork and the child's exec only async-signal-safe calls are made: the
// program's other threads may hold locks (the allocator's among them) at the fork.

// The descriptors as the keeper arranges them.
constexpr int kReportFd = 3;    // keeper -> program: the start's errno, then the child's wait status
constexpr int kExecFd = 4;      // child -> keeper: errno of a failed start (closed by a good exec)
constexpr int kExecReadFd = 5;  // the keeper's end of the above
constexpr int kFirstFree = 6;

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

bool write_int(int fd, int value) {
  const char* bytes = reinterpret_cast<const char*>(&value);
  std::size_t done = 0;
  while (done < sizeof value) {
    const ssize_t n = ::write(fd, bytes + done, sizeof value - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// False at the end of the stream (or on an error) before a whole value came.
bool read_int(int fd, int& value) {
  char* bytes = reinterpret_cast<char*>(&value);
  std::size_t done = 0;
  while (done < sizeof value) {
    const ssize_t n = ::read(fd, bytes + done, sizeof value - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Closes every descriptor from `first` up; close_range where the kernel has it.
void close_from(int first, long max_fd) {
#ifdef SYS_close_range
  if (::syscall(SYS_close_range, static_cast<unsigned>(first), ~0u, 0u) == 0) return;
#endif
  for (long fd = first; fd < max_fd; ++fd) ::close(static_cast<int>(fd));
}

// Parses a decimal number; -1 when the text is not one.
long parse_number(const char* text, std::size_t length) {
  if (length == 0 || length > 18) return -1;
  long value = 0;
  for (std::size_t i = 0; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// "/proc/<pid>/stat" into `out` (at least 32 bytes).
void stat_path(long pid, char* out) {
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + pid % 10);
    pid /= 10;
  } while (pid > 0);
  std::memcpy(out, "/proc/", 6);
  std::size_t at = 6;
  while (n > 0) out[at++] = digits[--n];
  std::memcpy(out + at, "/stat", 6);
}

// The parent's id of a process from /proc, or -1.
long parent_of(long pid) {
  char path[40];
  stat_path(pid, path);
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char text[512];
  ssize_t n;
  do {
    n = ::read(fd, text, sizeof text - 1);
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  if (n <= 0) return -1;
  // "pid (name) state ppid ...": the name may hold anything, so the last ')' ends it.
  std::size_t close_paren = static_cast<std::size_t>(n);
  while (close_paren > 0 && text[close_paren - 1] != ')') --close_paren;
  if (close_paren == 0) return -1;
  std::size_t at = close_paren;         // after ')'
  if (at + 3 >= static_cast<std::size_t>(n)) return -1;
  at += 3;                              // " S "
  std::size_t end = at;
  while (end < static_cast<std::size_t>(n) && text[end] >= '0' && text[end] <= '9') ++end;
  return parse_number(text + at, end - at);
}

// Kills every process whose parent is the keeper. Its unreaped children cannot have
// had their ids reused, so no other process is ever hit.
void kill_own_children(pid_t self) {
  const int dir = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  alignas(8) char buffer[8192];
  for (;;) {
    const long n = ::syscall(SYS_getdents64, dir, buffer, sizeof buffer);
    if (n <= 0) break;
    for (long at = 0; at < n;) {
      // struct linux_dirent64: u64 ino, s64 off, u16 reclen, u8 type, char name[].
      unsigned short length = 0;
      std::memcpy(&length, buffer + at + 16, sizeof length);
      const char* name = buffer + at + 19;
      const long pid = parse_number(name, std::strlen(name));
      if (pid > 0 && parent_of(pid) == self) ::kill(static_cast<pid_t>(pid), SIGKILL);
      at += length;
    }
  }
  ::close(dir);
}

// Everything the keeper and the child need, made before the fork.
struct Launch {
  std::vector<std::string> candidates;  // the paths to try, in order
  std::vector<std::string> args;
  std::vector<char*> argv;
  std::vector<char*> envp;
  std::string working_dir;
  sigset_t caller_mask;
  long max_fd = 1024;
  pid_t program = 0;  // the process the keeper belongs to
};

[[noreturn]] void run_child_process(const Launch& launch) {
  ::close(kReportFd);
  ::close(kExecReadFd);
  ::fcntl(kExecFd, F_SETFD, FD_CLOEXEC);
  ::sigprocmask(SIG_SETMASK, &launch.caller_mask, nullptr);
  if (!launch.working_dir.empty() && ::chdir(launch.working_dir.c_str()) != 0) {
    write_int(kExecFd, errno);
    ::_exit(127);
  }
  // As a PATH search does: a missing candidate moves on, a refused one is remembered.
  int error = ENOENT;
  for (const auto& candidate : launch.candidates) {
    ::execve(candidate.c_str(), launch.argv.data(), launch.envp.data());
    if (errno == EACCES) error = EACCES;
    else if (errno != ENOENT && errno != ENOTDIR) {
      error = errno;
      break;
    }
  }
  write_int(kExecFd, error);
  ::_exit(127);
}

[[noreturn]] void run_keeper(const Launch& launch, int in, int out, int err, int report, int exec_write, int exec_read) {
  // Every signal is blocked and has its default action: the keeper only ever takes
  // SIGCHLD and SIGTERM, by waiting for them.
  sigset_t all;
  ::sigfillset(&all);
  ::sigprocmask(SIG_SETMASK, &all, nullptr);
  for (int s = 1; s < NSIG; ++s) {
    if (s == SIGKILL || s == SIGSTOP) continue;
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    ::sigaction(s, &action, nullptr);
  }
  ::setpgid(0, 0);  // out of the program's group: a terminal's Ctrl+C is not for it
  ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
  // The system tells the keeper when its parent ends. It tells it too when only the
  // thread that started it ends, so the signal alone proves nothing: the program is gone
  // when the keeper's parent is no longer the program. A program that ended before the
  // signal was asked for is seen by the same check, right away.
  ::prctl(PR_SET_PDEATHSIG, SIGHUP, 0, 0, 0);
  if (::getppid() != launch.program) ::_exit(0);

  // The descriptors to their places, by way of high numbers so that none is overwritten.
  const int high_in = ::fcntl(in, F_DUPFD, 64);
  const int high_out = ::fcntl(out, F_DUPFD, 64);
  const int high_err = ::fcntl(err, F_DUPFD, 64);
  const int high_report = ::fcntl(report, F_DUPFD, 64);
  const int high_exec_write = ::fcntl(exec_write, F_DUPFD, 64);
  const int high_exec_read = ::fcntl(exec_read, F_DUPFD, 64);
  if (high_in < 0 || high_out < 0 || high_err < 0 || high_report < 0 || high_exec_write < 0 || high_exec_read < 0 ||
      ::dup2(high_in, 0) < 0 || ::dup2(high_out, 1) < 0 || ::dup2(high_err, 2) < 0 ||
      ::dup2(high_report, kReportFd) < 0 || ::dup2(high_exec_write, kExecFd) < 0 ||
      ::dup2(high_exec_read, kExecReadFd) < 0) {
    const int error = errno;
    write_int(report, error);
    ::_exit(127);
  }
  // Nothing else of the program's: another child's pipe held here would never close.
  close_from(kFirstFree, launch.max_fd);

  const pid_t child = ::fork();
  if (child == 0) run_child_process(launch);
  const int fork_error = errno;
  ::close(0);
  ::close(1);
  ::close(2);
  ::close(kExecFd);
  int start_error = 0;
  if (child < 0) {
    start_error = fork_error;
  } else if (!read_int(kExecReadFd, start_error)) {
    start_error = 0;  // the exec closed the pipe: the program runs
  }
  ::close(kExecReadFd);
  write_int(kReportFd, start_error);

  const pid_t self = ::getpid();
  sigset_t wanted;
  ::sigemptyset(&wanted);
  ::sigaddset(&wanted, SIGCHLD);
  ::sigaddset(&wanted, SIGTERM);
  ::sigaddset(&wanted, SIGHUP);
  bool ending = false;
  bool reported = child < 0;
  for (;;) {
    for (;;) {
      int status = 0;
      const pid_t ended = ::waitpid(-1, &status, WNOHANG);
      if (ended > 0) {
        if (ended == child && !reported) {
          write_int(kReportFd, status);
          reported = true;
        }
        continue;
      }
      if (ended < 0 && errno == EINTR) continue;
      if (ended < 0) ::_exit(0);  // nobody left below the keeper
      break;
    }
    // While ending, what was reparented to the keeper since the last round goes too.
    if (ending) kill_own_children(self);
    // Blocked signals stay pending: one that came since the waitpid is not lost.
    const int signal = ::sigwaitinfo(&wanted, nullptr);
    if (signal == SIGTERM || (signal == SIGHUP && ::getppid() != launch.program)) ending = true;
  }
}

class PosixChild final : public Child {
 public:
  PosixChild(pid_t keeper, int report, int in, int out, int err)
      : keeper_(keeper), report_(report), in_(in), out_(out), err_(err) {
    if (::pipe2(ended_, O_CLOEXEC) != 0) ended_[0] = ended_[1] = -1;
  }
  ~PosixChild() override {
    close_fd(in_);
    close_fd(out_);
    close_fd(err_);
    // The child ends on its own as before; then whatever it left behind is ended.
    wait();
    end_keeper();
    close_fd(report_);
    close_fd(ended_[0]);
    close_fd(ended_[1]);
  }

  util::Status write_stdin(std::string_view bytes) override {
    std::size_t done = 0;
    while (done < bytes.size()) {
      // A socket, not a pipe, so that a child that died gives EPIPE instead of SIGPIPE.
      const ssize_t n = ::send(in_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return linux_errors::failure("send", errno);
      if (n == 0) return util::fail_call("send", 0, "failed to write whole buffer");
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
    std::lock_guard lock(keeper_mutex_);
    // The keeper is reaped only by end_keeper, so its id names no other process here.
    if (!keeper_reaped_) ::kill(keeper_, SIGTERM);
  }

  int wait() override {
    std::lock_guard lock(wait_mutex_);
    if (!waited_) {
      int status = 0;
      waited_ = true;
      if (read_int(report_, status) && WIFEXITED(status)) code_ = WEXITSTATUS(status);
      // Never drained: every read, now and later, sees that the child has ended.
      if (ended_[1] >= 0) {
        while (::write(ended_[1], "e", 1) < 0 && errno == EINTR) {
        }
      }
    }
    return code_;
  }

 private:
  void end_keeper() {
    std::lock_guard lock(keeper_mutex_);
    if (keeper_reaped_) return;
    ::kill(keeper_, SIGTERM);
    while (::waitpid(keeper_, nullptr, 0) < 0 && errno == EINTR) {
    }
    keeper_reaped_ = true;
  }

  // Reads until data, the end or the deadline. The output ends when the child has
  // ended, even while something it started still holds the pipe open: what the child
  // wrote is all in the pipe by then, and is read first.
  ReadResult read_from(int fd, char* buffer, std::size_t size, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return read_timed_out();
      pollfd p[3] = {{fd, POLLIN, 0}, {report_, POLLIN, 0}, {ended_[0], POLLIN, 0}};
      const int ready = ::poll(p, 3, static_cast<int>(std::min<long long>(left.count(), 1'000'000)));
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return linux_errors::failure("poll", errno);
      if (ready == 0) continue;
      if (p[0].revents != 0) {
        const ssize_t n = ::read(fd, buffer, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return linux_errors::failure("read", errno);
        return static_cast<std::size_t>(n);
      }
      // The keeper has the child's end to tell (or has gone): take it.
      if (p[1].revents != 0) wait();
      if (p[2].revents != 0 || p[1].revents != 0) {
        // Ended: one last look at the pipe without waiting.
        pollfd last{fd, POLLIN, 0};
        if (::poll(&last, 1, 0) > 0) continue;
        return std::size_t{0};
      }
    }
  }

  pid_t keeper_;
  int report_;
  int in_, out_, err_;
  std::mutex keeper_mutex_;
  bool keeper_reaped_ = false;
  std::mutex wait_mutex_;
  bool waited_ = false;
  int code_ = -1;
  int ended_[2] = {-1, -1};  // written once the child's end is known
};

// The paths a bare name may be found at, in PATH order (the system's default path
// when PATH is unset); a name with a slash is taken as a path.
std::vector<std::string> candidates_for(const std::string& program) {
  if (program.find('/') != std::string::npos) return {program};
  const char* path = std::getenv("PATH");
  const std::string folders = path != nullptr ? path : "/bin:/usr/bin";
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const auto end = folders.find(':', start);
    const std::string folder = folders.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // An empty entry is the current folder.
    out.push_back((folder.empty() ? std::string(".") : folder) + "/" + program);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

}  // namespace

util::Result<std::unique_ptr<Child>> start_child(const ChildSettings& settings) {
  Launch launch;
  const std::string program = settings.program.string();
  if (program.empty()) return util::fail(std::strerror(ENOENT));
  launch.candidates = candidates_for(program);
  launch.args.push_back(program);
  launch.args.insert(launch.args.end(), settings.args.begin(), settings.args.end());
  for (auto& a : launch.args) launch.argv.push_back(a.data());
  launch.argv.push_back(nullptr);
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    if (!removed(*e, settings.remove_env)) launch.envp.push_back(*e);
  }
  launch.envp.push_back(nullptr);
  launch.working_dir = settings.working_dir.string();
  const long open_max = ::sysconf(_SC_OPEN_MAX);
  launch.max_fd = open_max > 0 ? std::min(open_max, 1L << 20) : 1024;
  launch.program = ::getpid();

  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  int report[2] = {-1, -1};
  int exec[2] = {-1, -1};
  const auto close_all = [&] {
    for (int* fds : {in, out, err, report, exec}) {
      close_fd(fds[0]);
      close_fd(fds[1]);
    }
  };
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0 || ::pipe2(out, O_CLOEXEC) != 0 ||
      ::pipe2(err, O_CLOEXEC) != 0 || ::pipe2(report, O_CLOEXEC) != 0 || ::pipe2(exec, O_CLOEXEC) != 0) {
    const std::string why = std::strerror(errno);
    close_all();
    return util::fail(why);
  }
  ::shutdown(in[1], SHUT_RD);

  ::pthread_sigmask(SIG_SETMASK, nullptr, &launch.caller_mask);
  const pid_t keeper = ::fork();
  if (keeper == 0) run_keeper(launch, in[0], out[1], err[1], report[1], exec[1], exec[0]);
  const int fork_error = errno;
  close_fd(in[0]);
  close_fd(out[1]);
  close_fd(err[1]);
  close_fd(report[1]);
  close_fd(exec[0]);
  close_fd(exec[1]);
  if (keeper < 0) {
    close_all();
    return util::fail(std::strerror(fork_error));
  }
  int start_error = 0;
  if (!read_int(report[0], start_error)) start_error = ECHILD;
  if (start_error != 0) {
    close_all();
    ::kill(keeper, SIGTERM);
    while (::waitpid(keeper, nullptr, 0) < 0 && errno == EINTR) {
    }
    return util::fail(std::strerror(start_error));
  }
  return std::unique_ptr<Child>(std::make_unique<PosixChild>(keeper, report[0], in[1], out[0], err[0]));
}

}  // namespace platform
