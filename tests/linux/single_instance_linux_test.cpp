// The second-launch socket under a flood of idle connections: bounded, quiet, and
// still handing real launches over afterwards.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "platform/linux/single_instance.h"
#include "support/test_support.h"
#include "support/wait.h"
#include "util/utf.h"

namespace velorin {
namespace {

using platform::linux_app::SingleInstance;

constexpr const char* kIdentifier = "org.morvane.velorin.single-instance-test";

// A connection to the socket; blocking, so that a full queue makes it wait its turn.
int connect_to(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Runs the default loop until the condition holds, or the limit passes: the socket is
// served by this thread's loop, so each look at the condition lets it work first.
bool run_until(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(60)) {
  return test::wait_until(
      [&] {
        g_main_context_iteration(nullptr, FALSE);
        return condition();
      },
      limit, std::chrono::milliseconds(1));
}

// The process waits in the system (a connect the full queue holds back, or its pause at
// the end), read from its stat file opened beforehand: at that moment a process left with
// no descriptor to spare can still read it.
bool process_waits(int stat_file) {
  char text[512];
  const ssize_t n = ::pread(stat_file, text, sizeof text - 1, 0);
  if (n <= 0) return false;
  const std::string line(text, static_cast<std::size_t>(n));
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S';
}

class SecondLaunchSocket : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("XDG_RUNTIME_DIR", util::path_to_utf8(runtime_.path()));
    std::filesystem::permissions(runtime_.path(), std::filesystem::perms::owner_all);
    ASSERT_TRUE(instance_.acquire(kIdentifier, {}));
    instance_.watch([this](std::vector<std::string> args, std::string) { launches_.push_back(args); });
    socket_ = util::path_to_utf8(runtime_.path()) + "/" + kIdentifier + ".sock";
  }
  // A later launch, from another thread while this one runs the loop.
  bool hand_over(const std::vector<std::string>& args) {
    auto later = std::async(std::launch::async, [args] {
      SingleInstance other;
      return other.acquire(kIdentifier, args);
    });
    const std::size_t before = launches_.size();
    const bool arrived = run_until([&] { return launches_.size() > before; });
    EXPECT_TRUE(arrived) << "the later launch never reached this one";
    return !later.get() && arrived && launches_.back() == args;
  }

  test::TempDir runtime_;
  test::ScopedEnv env_;
  SingleInstance instance_;
  std::string socket_;
  std::vector<std::vector<std::string>> launches_;
};

TEST_F(SecondLaunchSocket, IdleConnectionsAreClosedAfterAWhile) {
  const int idle = connect_to(socket_);
  ASSERT_GE(idle, 0);
  char byte = 0;
  EXPECT_TRUE(run_until([&] { return ::recv(idle, &byte, 1, MSG_DONTWAIT) == 0; }))
      << "the idle connection was never closed";
  ::close(idle);
}

TEST_F(SecondLaunchSocket, AFloodOfIdleConnectionsDoesNotSpinTheLoopNorBlockLaterLaunches) {
  // Few descriptors left to this process: accepting the whole flood would run out.
  rlimit saved{};
  ::getrlimit(RLIMIT_NOFILE, &saved);
  const int highest = ::dup(0);
  ::close(highest);
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(highest + 8);
  // Another process opens 300 connections that never say anything, and keeps them.
  const pid_t flood = ::fork();
  if (flood == 0) {
    ::setrlimit(RLIMIT_NOFILE, &saved);
    for (int i = 0; i < 300; ++i) connect_to(socket_);
    ::pause();
    ::_exit(0);
  }
  ASSERT_GT(flood, 0);
  const int flood_stat = ::open(("/proc/" + std::to_string(flood) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (flood_stat < 0) {
    ::kill(flood, SIGKILL);
    ::waitpid(flood, nullptr, 0);
    FAIL() << "the flood's process cannot be watched";
  }
  ::setrlimit(RLIMIT_NOFILE, &tight);
  // Let the loop take what it can while the flood arrives: the flood has come as far as it
  // can once its process waits (its connect held back by a queue the loop no longer
  // empties, or its pause) right after the loop took everything it would take.
  const bool arrived = test::wait_until(
      [&] {
        for (int i = 0; i < 1000 && g_main_context_iteration(nullptr, FALSE); ++i) {
        }
        return process_waits(flood_stat);
      },
      std::chrono::seconds(60), std::chrono::milliseconds(1));
  // Then count how often the loop still finds something to do while nobody says anything:
  // an idle loop does nothing.
  int busy = 0;
  for (int i = 0; i < 2000; ++i)
    if (g_main_context_iteration(nullptr, FALSE)) ++busy;
  ::setrlimit(RLIMIT_NOFILE, &saved);
  ::close(flood_stat);
  ::kill(flood, SIGKILL);
  ::waitpid(flood, nullptr, 0);
  EXPECT_TRUE(arrived) << "the flood's connections never stopped coming";
  EXPECT_LT(busy, 100);
  EXPECT_TRUE(hand_over({"--show", "après"}));
}

}  // namespace
}  // namespace velorin
