// Child processes on Linux: whatever a child starts, even a grandchild that leaves its
// process group and session or outlives its parent, ends with it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/process.h"
#include "support/test_support.h"
#include "support/wait.h"
#include "util/utf.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

bool process_gone(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// A killed process disappears within moments; the bound only keeps a broken run finite.
bool ends_soon(int pid) {
  return test::wait_until([pid] { return process_gone(pid); }, std::chrono::seconds(30), std::chrono::milliseconds(5));
}

// The processes whose parent is `pid`, from /proc.
std::vector<int> children_of(int pid) {
  std::vector<int> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const auto close = line.rfind(')');
    if (close == std::string::npos || close + 4 >= line.size()) continue;
    if (std::atoi(line.c_str() + close + 4) == pid) found.push_back(std::stoi(name));
  }
  return found;
}

// Everything the child writes until its output ends (or the guard passes).
std::string read_all(platform::Child& child, bool& ended) {
  std::string text;
  char buffer[4096];
  const auto guard = Clock::now() + std::chrono::seconds(60);
  for (;;) {
    const auto r = child.read_stdout(buffer, sizeof buffer, guard);
    if (!r.ok() || *r == 0) {
      ended = r.ok();
      return text;
    }
    text.append(buffer, *r);
  }
}

class ChildProcess : public ::testing::Test {
 protected:
  test::TempDir dir;
  test::ScopedEnv env;
  fs::path pid_file = dir.path() / "grandchild.pid";

  // The stand-in claude, leaving a grandchild in a session of its own that holds its
  // output and error pipes.
  platform::ChildSettings lingering(bool leave) {
    env.set("FAKE_CLAUDE_LINGER", pid_file.string());
    env.set("FAKE_CLAUDE_SETSID", "1");
    env.set("FAKE_CLAUDE_LEAVE", leave ? std::optional<std::string>("1") : std::nullopt);
    env.set("FAKE_CLAUDE_EXIT", "7");
    for (const char* v : {"FAKE_CLAUDE_RECORD", "FAKE_CLAUDE_OUTPUT", "FAKE_CLAUDE_STDERR", "FAKE_CLAUDE_HANG"})
      env.set(v, std::nullopt);
    platform::ChildSettings settings;
    settings.program = VELORIN_FAKE_CLAUDE;
    return settings;
  }
  // The grandchild's id; 0 (and a failure) when it never came.
  int grandchild() {
    // The fake writes the id once the grandchild is set up, before it goes on.
    const auto written = [this] { return !test::read_file(pid_file).empty(); };
    if (!test::wait_until(written, std::chrono::seconds(30), std::chrono::milliseconds(5))) {
      ADD_FAILURE() << "the stand-in never wrote its grandchild's id to " << pid_file;
      return 0;
    }
    return std::stoi(test::read_file(pid_file));
  }
};

TEST_F(ChildProcess, KillEndsAGrandchildInASessionOfItsOwn) {
  auto started = platform::start_child(lingering(false));
  ASSERT_TRUE(started.ok()) << started.error();
  auto& child = **started;
  child.close_stdin();
  const int pid = grandchild();
  EXPECT_FALSE(process_gone(pid));
  child.kill();
  bool ended = false;
  read_all(child, ended);
  EXPECT_TRUE(ended) << "nothing holds the output any more";
  EXPECT_EQ(child.wait(), -1) << "killed, not exited";
  EXPECT_TRUE(ends_soon(pid));
}

TEST_F(ChildProcess, AnOrphanedGrandchildEndsWhenTheChildIsLetGo) {
  auto started = platform::start_child(lingering(true));
  ASSERT_TRUE(started.ok()) << started.error();
  {
    auto child = std::move(started).value();
    child->close_stdin();
    const int pid = grandchild();
    // The child's own end is known while its orphan still runs.
    EXPECT_EQ(child->wait(), 7);
    EXPECT_FALSE(process_gone(pid)) << "the orphan is not ended before the child is let go";
    child.reset();
    EXPECT_TRUE(ends_soon(pid));
  }
}

// The program killed mid-question (kill -9): the keeper, the child and the grandchild
// that left for a session of its own all end, with nobody left to end them.
TEST_F(ChildProcess, AKilledProgramLeavesNoneOfItsChildren) {
  const auto settings = lingering(false);
  // A stand-in program: a process of its own that starts the child, then is killed.
  const pid_t program = ::fork();
  ASSERT_GE(program, 0);
  if (program == 0) {
    auto started = platform::start_child(settings);
    if (!started.ok()) ::_exit(1);
    (*started)->close_stdin();
    (void)started->release();  // still running when the program dies
    for (;;) ::pause();
  }
  const int grandchild_pid = grandchild();
  const auto keepers = children_of(program);
  ASSERT_EQ(keepers.size(), 1u);
  const auto children = children_of(keepers[0]);
  ASSERT_EQ(children.size(), 1u);
  const std::vector<int> tree = {keepers[0], children[0], grandchild_pid};
  for (const int pid : tree) ASSERT_FALSE(process_gone(pid)) << pid;
  ASSERT_EQ(::kill(program, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(program, &status, 0), program);
  EXPECT_TRUE(test::wait_until([&] {
    for (const int pid : tree)
      if (!process_gone(pid)) return false;
    return true;
  })) << "keeper " << tree[0] << ", child " << tree[1] << ", grandchild " << tree[2];
}

// A child that ends without its output ending, because a grandchild holds the pipes: the
// reads end with the child, while the grandchild still runs.
TEST_F(ChildProcess, TheOutputEndsWithTheChildThoughAGrandchildHoldsIt) {
  auto started = platform::start_child(lingering(true));
  ASSERT_TRUE(started.ok()) << started.error();
  auto& child = **started;
  child.close_stdin();
  const int pid = grandchild();
  bool ended = false;
  read_all(child, ended);
  EXPECT_TRUE(ended) << "the read waited for the grandchild";
  char buffer[64];
  const auto rest = child.read_stderr(buffer, sizeof buffer, Clock::now() + std::chrono::seconds(60));
  ASSERT_TRUE(rest.ok()) << rest.error();
  EXPECT_EQ(*rest, 0u) << "the error output did not end";
  EXPECT_FALSE(process_gone(pid)) << "the grandchild still holds the pipes";
  EXPECT_EQ(child.wait(), 7);
}

// The system signals the keeper when the thread that started it ends; the program is
// still there, and so is the child.
TEST_F(ChildProcess, AChildOutlivesTheThreadThatStartedIt) {
  std::unique_ptr<platform::Child> child;
  std::thread starter([&] {
    platform::ChildSettings reader;
    reader.program = "cat";
    auto started = platform::start_child(reader);
    if (started.ok()) child = std::move(started).value();
  });
  starter.join();
  ASSERT_TRUE(child);
  ASSERT_TRUE(child->write_stdin("encore là\n").ok());
  child->close_stdin();
  bool ended = false;
  EXPECT_EQ(read_all(*child, ended), "encore là\n");
  EXPECT_TRUE(ended);
  EXPECT_EQ(child->wait(), 0);
}

TEST_F(ChildProcess, StartsWithItsFolderAndGivesItsExitCode) {
  platform::ChildSettings settings;
  settings.program = "sh";
  settings.args = {"-c", "pwd; echo \"${VELORIN_KEPT-unset} ${VELORIN_DROPPED-unset}\"; exit 5"};
  settings.working_dir = dir.path();
  settings.remove_env = {"VELORIN_DROPPED"};
  env.set("VELORIN_KEPT", "kept");
  env.set("VELORIN_DROPPED", "dropped");
  auto started = platform::start_child(settings);
  ASSERT_TRUE(started.ok()) << started.error();
  (*started)->close_stdin();
  bool ended = false;
  const std::string text = read_all(**started, ended);
  EXPECT_TRUE(ended);
  EXPECT_EQ(text, fs::canonical(dir.path()).string() + "\nkept unset\n");
  EXPECT_EQ((*started)->wait(), 5);

  settings.program = dir.path() / "absent";
  auto missing = platform::start_child(settings);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory");
  settings.program = "velorin-no-such-program";
  missing = platform::start_child(settings);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory");
}

TEST_F(ChildProcess, OneChildNeverHoldsAnothersPipes) {
  // The first child reads its input to the end; a second one started meanwhile must
  // not hold that input open.
  platform::ChildSettings reader;
  reader.program = "cat";
  auto first = platform::start_child(reader);
  ASSERT_TRUE(first.ok()) << first.error();
  platform::ChildSettings sleeper;
  sleeper.program = "sleep";
  sleeper.args = {"600"};
  auto second = platform::start_child(sleeper);
  ASSERT_TRUE(second.ok()) << second.error();
  ASSERT_TRUE((*first)->write_stdin("bonjour\n").ok());
  (*first)->close_stdin();
  bool ended = false;
  EXPECT_EQ(read_all(**first, ended), "bonjour\n");
  EXPECT_TRUE(ended);
  EXPECT_EQ((*first)->wait(), 0);
  (*second)->kill();
  EXPECT_EQ((*second)->wait(), -1);
}

}  // namespace
}  // namespace velorin
