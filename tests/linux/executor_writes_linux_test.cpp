// The executor's own writes on a real temporary home: pipes and sockets are refused without
// blocking, the user's modes are kept, a folder swapped for a link while writing never
// sends a write outside the home, and a process killed in the middle of its changes leaves
// nothing that cannot be undone.
#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <cstdio>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include <cstring>

#include "i18n/i18n.h"
#include "linux/small_disk.h"
#include "machine/executor.h"
#include "support/test_support.h"
#include "util/utf.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;
namespace da = agent::desk_action;

unsigned mode_of(const fs::path& path) {
  struct stat info{};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

class ExecutorWritesLinux : public ::testing::Test {
 protected:
  ExecutorWritesLinux() {
    home_ = fs::weakly_canonical(folders_.root()) / "home";
    outside_ = fs::weakly_canonical(folders_.root()) / "outside";
    fs::create_directories(home_);
    fs::create_directories(outside_);
    env_.set("HOME", home_.string());
    env_.set("XDG_DATA_HOME", (home_ / ".local/share").string());
    // Lexical rules only: the defence under test must hold at the moment of the write even
    // when the check before it was fooled.
    rules_.guard_write_path = [this](const std::string& text) -> util::Result<fs::path> {
      fs::path path = text.rfind("~/", 0) == 0 ? home_ / text.substr(2) : fs::path(text);
      path = path.lexically_normal();
      const auto rel = path.lexically_relative(home_);
      if (!path.is_absolute() || rel.empty() || *rel.begin() == "..") return util::fail("refusé : " + text);
      return path;
    };
  }

  machine::Outcome run(const agent::DeskAction& action) {
    return machine::execute(action, machine::idle_callbacks(), rules_);
  }

  // Runs the action the way an answer does: the line written ahead of the change, the final
  // line after it. Nothing when the final line could not be written.
  std::optional<machine::Outcome> run_journaled(const agent::DeskAction& action, const std::string& text) {
    machine::Entry entry = machine::new_entry(text, "auto");
    machine::Outcome outcome = util::fail("");
    {
      machine::WriteAhead ahead(entry);
      outcome = run(action);
      entry.completes = ahead.written_at();
    }
    if (outcome) entry.undo = *outcome;
    else entry.result = outcome.error();
    if (!machine::append_entry(entry)) return std::nullopt;
    return outcome;
  }

  test::DataFolders folders_;
  test::ScopedEnv env_;
  fs::path home_, outside_;
  machine::SystemRules rules_;
};

std::string not_plain_text() {
  return i18n::pick("ce n'est ni un fichier ordinaire ni un dossier : je n'y touche pas",
                    "it's neither a regular file nor a folder: I won't touch it");
}

// Runs the action on a thread of its own; when it is still stuck after a long while, the
// pipe is opened from this side to set it free, and the test fails.
machine::Outcome run_unblocked(const std::function<machine::Outcome()>& action, const fs::path& pipe, bool& hung) {
  std::mutex lock;
  std::condition_variable changed;
  std::optional<machine::Outcome> outcome;
  std::thread worker([&] {
    auto result = action();
    std::lock_guard<std::mutex> hold(lock);
    outcome.emplace(std::move(result));
    changed.notify_all();
  });
  std::unique_lock<std::mutex> hold(lock);
  hung = !changed.wait_for(hold, std::chrono::seconds(30), [&] { return outcome.has_value(); });
  if (hung) {
    hold.unlock();
    // Whichever side it waits on, an open of the other side lets it go on.
    const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
    if (reader >= 0) ::close(reader);
    worker.join();
    hold.lock();
  } else {
    hold.unlock();
    worker.join();
    hold.lock();
  }
  return std::move(*outcome);
}

TEST_F(ExecutorWritesLinux, PipesAndSocketsAreRefusedWithoutBlocking) {
  struct Case {
    const char* name;
    std::function<agent::DeskAction(const std::string& path)> action;
  };
  const std::vector<Case> cases = {
      {"write over", [](const std::string& p) { return agent::DeskAction(da::Write{p, "x"}); }},
      {"move", [](const std::string& p) { return agent::DeskAction(da::Move{p, "~/moved"}); }},
      {"trash", [](const std::string& p) { return agent::DeskAction(da::Trash{p}); }},
  };
  const std::vector<std::string> specials = {"fifo", "socket"};
  for (const auto& special : specials) {
    const fs::path entry = home_ / ("special-" + special);
    if (special == "fifo") {
      ASSERT_EQ(::mkfifo(entry.c_str(), 0600), 0);
    } else {
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      ASSERT_GE(fd, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      ASSERT_LT(entry.string().size(), sizeof address.sun_path);
      std::snprintf(address.sun_path, sizeof address.sun_path, "%s", entry.c_str());
      ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
      ::close(fd);
    }
    for (const auto& c : cases) {
      const std::string label = special + " / " + c.name;
      bool hung = false;
      const auto outcome = run_unblocked([&] { return run(c.action("~/special-" + special)); }, entry, hung);
      EXPECT_FALSE(hung) << label << ": the action blocked on the entry";
      ASSERT_FALSE(outcome.ok()) << label;
      EXPECT_EQ(outcome.error(), not_plain_text()) << label;
      struct stat info{};
      ASSERT_EQ(::lstat(entry.c_str(), &info), 0) << label << ": the entry is gone";
      EXPECT_FALSE(S_ISREG(info.st_mode)) << label;
      EXPECT_FALSE(fs::exists(home_ / "moved")) << label;
    }
  }
}

TEST_F(ExecutorWritesLinux, TheUsersModesAreKept) {
  const mode_t before = ::umask(022);
  fs::create_directories(home_ / "shared");
  ::chmod((home_ / "shared").c_str(), 0755);
  test::write_file(home_ / "shared/kept.txt", "old");
  ::chmod((home_ / "shared/kept.txt").c_str(), 0640);
  test::write_file(home_ / "shared/script", "old");
  ::chmod((home_ / "shared/script").c_str(), 0750);

  ASSERT_TRUE(run(da::Write{"~/shared/kept.txt", "new"}).ok());
  ASSERT_TRUE(run(da::Write{"~/shared/script", "new"}).ok());
  ASSERT_TRUE(run(da::Write{"~/shared/new.txt", "new"}).ok());
  ASSERT_TRUE(run(da::Write{"~/made/deeper/new.txt", "new"}).ok());
  ::umask(before);

  EXPECT_EQ(mode_of(home_ / "shared"), 0755u);
  EXPECT_EQ(mode_of(home_ / "shared/kept.txt"), 0640u);
  EXPECT_EQ(mode_of(home_ / "shared/script"), 0750u);
  EXPECT_EQ(mode_of(home_ / "shared/new.txt"), 0644u);
  EXPECT_EQ(mode_of(home_ / "made"), 0755u);
  EXPECT_EQ(mode_of(home_ / "made/deeper"), 0755u);
  EXPECT_EQ(mode_of(home_ / "made/deeper/new.txt"), 0644u);
  // Only the program's own folder of backups is private.
  EXPECT_EQ(mode_of(machine::undo_dir()), 0700u);
}

// The folders an undo removes are reached without following links: a created folder
// replaced by a link to a look-alike outside the home leaves the look-alike alone.
TEST_F(ExecutorWritesLinux, AFolderUndoNeverRemovesAFolderOutside) {
  auto made = run(da::Folder{"~/a/b"});
  ASSERT_TRUE(made.ok()) << made.error();
  machine::Entry entry = machine::new_entry("dossier", "manuel");
  entry.undo = **made;
  ASSERT_TRUE(machine::append_entry(entry).ok());
  fs::remove(home_ / "a/b");
  fs::remove(home_ / "a");
  fs::create_directories(outside_ / "b");
  fs::create_directory_symlink(outside_, home_ / "a");
  EXPECT_FALSE(machine::undo_last(rules_).ok());
  EXPECT_TRUE(fs::is_directory(outside_ / "b"));
  EXPECT_TRUE(fs::is_symlink(home_ / "a"));
}

// The undo of a move to another drive is a rename only: the file stays on the other drive and
// the undo gives the system's text.
TEST_F(ExecutorWritesLinux, TheUndoOfAMoveToAnotherDriveCopiesNothing) {
  fs::create_directories(home_ / "autre");
  const test::SmallDisk disk(home_ / "autre", "1m");
  if (!disk.mounted()) GTEST_SKIP() << "mounting a small file system needs root";
  test::write_file(home_ / "b.txt", "b");
  const auto moved = run(da::Move{"~/b.txt", "~/autre/b.txt"});
  ASSERT_TRUE(moved.ok()) << moved.error();
  machine::Entry entry = machine::new_entry("déplacé", "manuel");
  entry.undo = **moved;
  ASSERT_TRUE(machine::append_entry(entry).ok());
  const auto undone = machine::undo_last(rules_);
  ASSERT_FALSE(undone.ok());
  EXPECT_EQ(undone.error(), std::strerror(EXDEV));
  EXPECT_EQ(test::read_file(home_ / "autre/b.txt"), "b");
  EXPECT_FALSE(fs::exists(home_ / "b.txt"));
}

// Exchanges a folder and a link once per turn the test gives it, on a thread of its own,
// there and back (the two names are exchanged in one call, so the folder is never missing),
// racing with whatever the test does after starting the turn.
class Swapper {
 public:
  Swapper(fs::path folder, fs::path link) : thread_([this, folder, link] { swap_on_each_turn(folder, link); }) {}
  ~Swapper() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  Swapper(const Swapper&) = delete;
  Swapper& operator=(const Swapper&) = delete;

  void start_turn() {
    {
      std::lock_guard lock(mutex_);
      ++started_;
    }
    changed_.notify_all();
  }
  // Until the turn's swap is back; false past the limit.
  bool wait_turn_over(std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return restored_ == started_; });
  }
  long swaps() const { return swaps_.load(); }

 private:
  void swap_on_each_turn(const fs::path& folder, const fs::path& link) {
    for (int seen = 0;;) {
      {
        // Idle until the next turn or the end, which the destructor always brings.
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stop_ || started_ != seen; });
        if (stop_) return;
        seen = started_;
      }
      if (::renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE) == 0) {
        // Not a wait: the link stays in place a moment, for the action's steps to meet it.
        std::this_thread::yield();
        if (::renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE) == 0) ++swaps_;
      }
      {
        std::lock_guard lock(mutex_);
        restored_ = seen;
      }
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  int started_ = 0, restored_ = 0;  // turns, guarded by mutex_
  bool stop_ = false;               // guarded by mutex_
  std::atomic<long> swaps_{0};
  std::thread thread_;  // last: it starts once the members it reads exist
};

// A local process swaps the folder for a link to a folder outside the home, back and forth,
// while the executor writes into it and moves or trashes files out of it.
TEST_F(ExecutorWritesLinux, AFolderSwappedForALinkNeverSendsAWriteOutside) {
  fs::create_directories(home_ / "d");
  const fs::path folder = home_ / "d";
  const fs::path link = home_ / "d-link";
  fs::create_directory_symlink(outside_, link);
  // One swap there and back per action, racing with its steps, so that actions are hit at
  // every point of their way and not only refused at the start.
  Swapper swapper(folder, link);
  // Decoys outside with the names a move takes from the folder: a move that followed the
  // link would take them away.
  constexpr int kEach = 300;
  for (int i = 0; i < kEach; ++i) {
    for (const char* name : {"m", "t"}) {
      test::write_file(outside_ / (name + std::to_string(i)), "decoy");
      test::write_file(home_ / "d" / (name + std::to_string(i)), "mine");
    }
  }
  int carried[3] = {0, 0, 0};
  // A check after the action that fails once the change is made must leave its undo behind.
  int check_failures = 0, without_undo = 0;
  const std::string check_failed = i18n::pick("vérification ratée : ", "check failed: ");
  for (int i = 0; i < 3 * kEach; ++i) {
    swapper.start_turn();
    const std::string n = std::to_string(i / 3);
    const auto journaled = run_journaled(i % 3 == 0   ? agent::DeskAction(da::Write{"~/d/f" + n + ".txt", "texte " + n})
                                         : i % 3 == 1 ? agent::DeskAction(da::Move{"~/d/m" + n, "~/d/moved-" + n})
                                                      : agent::DeskAction(da::Trash{"~/d/t" + n}),
                                         "course " + std::to_string(i));
    ASSERT_TRUE(journaled.has_value());
    const auto& outcome = *journaled;
    if (outcome.ok()) ++carried[i % 3];
    if (!outcome.ok() && outcome.error().rfind(check_failed, 0) == 0) {
      ++check_failures;
      const auto undoable = machine::last_undoable_entry();
      if (!undoable || !machine::is_started(*undoable)) ++without_undo;
    }
    // The next action starts once this one's swap is back.
    ASSERT_TRUE(swapper.wait_turn_over(std::chrono::seconds(30))) << "the swap of action " << i << " never came back";
  }
  long outside = 0;
  for (const auto& entry : fs::recursive_directory_iterator(outside_)) {
    const std::string name = entry.path().filename().string();
    const bool decoy = (name[0] == 'm' || name[0] == 't') && test::read_file(entry.path()) == "decoy";
    if (!decoy) ++outside;
  }
  for (int i = 0; i < kEach; ++i)
    for (const char* name : {"m", "t"})
      if (!fs::exists(outside_ / (name + std::to_string(i)))) ++outside;
  std::printf("race: %d writes (%d carried out), %d moves (%d), %d trashes (%d), %ld touched outside the home, "
              "%ld swaps\n",
              kEach, carried[0], kEach, carried[1], kEach, carried[2], outside, swapper.swaps());
  std::printf("race: %d checks after an action failed, %d of them left no undo\n", check_failures, without_undo);
  EXPECT_EQ(outside, 0);
  EXPECT_EQ(without_undo, 0);
}

}  // namespace
}  // namespace velorin

namespace velorin {
namespace {

// A child process carries out writes, new folders and moves the way an answer does (the line written
// ahead of each change, the final line after it) until it is killed at a random point.
// Afterwards every change on disk must come undone through the journal.
class ExecutorKills : public ExecutorWritesLinux {
 protected:
  void SetUp() override {
    if (fs::path(g_get_user_data_dir()) != home_ / ".local/share")
      GTEST_SKIP() << "GLib already read another data folder in this process";
  }

  static std::string original(int k) { return "original " + std::to_string(k) + "\n"; }

  // Runs the work in a child process and kills it a random moment (below delay_us) after it
  // started; gives the child's wait status, or -1 when it could not be started.
  static int run_and_kill(const std::function<void()>& work, unsigned delay_us) {
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
      ::close(ready[0]);
      (void)!::write(ready[1], "r", 1);
      work();
      _exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    const bool started = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    // Not a wait for the child: the pause is the random point of its work the kill lands at.
    if (started) std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
    ::kill(child, SIGKILL);
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !started) return -1;
    return status;
  }

  [[noreturn]] void child_loop(unsigned first_draw) {
    std::mt19937 random(first_draw);
    const std::string me = std::to_string(::getpid());
    for (int i = 0;; ++i) {
      const std::string k = std::to_string(random() % 4);
      agent::DeskAction action;
      switch (random() % 4) {
        case 0: action = da::Write{"~/work/f" + k, "version " + me + "-" + std::to_string(i)}; break;
        case 1: action = da::Write{"~/work/new-" + me + "-" + std::to_string(i), "new"}; break;
        case 2: action = da::Folder{"~/work/folder-" + me + "-" + std::to_string(i) + "/inner/deeper"}; break;
        default: action = da::Move{"~/work/f" + k, "~/work/moved/" + me + "-" + std::to_string(i)}; break;
      }
      if (!run_journaled(action, agent::kind_name(action))) _exit(3);
    }
  }

  // Undoes everything, newest first; false (and a failure) when an undo fails.
  bool undo_all(int round) {
    for (int undo = 0; machine::last_undoable_entry(); ++undo) {
      const auto entry = machine::last_undoable_entry();
      const auto undone = machine::undo_last(rules_);
      if (!undone) {
        ADD_FAILURE() << "round " << round << ": " << entry->action << ": " << undone.error();
        return false;
      }
      if (undo > 100000) {
        ADD_FAILURE() << "round " << round << ": the undos never end";
        return false;
      }
    }
    return true;
  }

  // The names in the folder, but for an empty "moved" folder and the program's scratch files,
  // which are counted and removed.
  static std::set<std::string> names_in(const fs::path& work, int& leftovers) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(work)) {
      const std::string name = entry.path().filename().string();
      if (name[0] == '.' && name.find(".velorin-") != std::string::npos) {
        ++leftovers;
        fs::remove(entry.path());
        continue;
      }
      if (name == "moved" && fs::is_directory(entry.path()) && fs::is_empty(entry.path())) continue;
      names.insert(name);
    }
    return names;
  }

  // Whether the folder holds the names it started with and the four files as they were.
  static bool back_to_start(const fs::path& work, const std::set<std::string>& start, int round, int& leftovers) {
    const auto names = names_in(work, leftovers);
    bool same = names == start;
    for (int k = 0; same && k < 4; ++k) same = test::read_file(work / ("f" + std::to_string(k))) == original(k);
    if (same) return true;
    std::string seen;
    for (const auto& name : names) seen += " " + name + "=" + test::read_file(work / name);
    ADD_FAILURE() << "round " << round << ": the files did not come back:" << seen;
    return false;
  }
};

TEST_F(ExecutorKills, EveryChangeCutShortByAKillCanBeUndone) {
  const fs::path work = home_ / "work";
  for (int k = 0; k < 4; ++k) test::write_file(work / ("f" + std::to_string(k)), original(k));
  constexpr int kKills = 400;
  std::mt19937 random(20261217);
  int not_undone = 0, kills = 0, leftovers = 0;
  for (int round = 0; round < kKills; ++round) {
    const unsigned first_draw = static_cast<unsigned>(random()) + static_cast<unsigned>(round);
    // The kill lands anywhere in the child's work: a random moment after it started.
    const int status = run_and_kill([&] { child_loop(first_draw); }, random() % 4000);
    ASSERT_NE(status, -1);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped on its own: " << status;
    ++kills;

    // Back to the start: the four files as they were, nothing else but the program's
    // scratch files (counted apart).
    if (!undo_all(round)) ++not_undone;
    if (!back_to_start(work, {"f0", "f1", "f2", "f3"}, round, leftovers)) {
      ++not_undone;
      for (int k = 0; k < 4; ++k) test::write_file(work / ("f" + std::to_string(k)), original(k));
    }
  }
  // Backups that no journal line names could never be put back.
  std::set<std::string> named;
  for (const auto& entry : machine::read_journal())
    if (entry.undo)
      if (const auto* restore = std::get_if<machine::undo_record::RestoreFile>(&*entry.undo)) named.insert(restore->backup);
  int orphans = 0;
  if (fs::exists(machine::undo_dir()))
    for (const auto& backup : fs::directory_iterator(machine::undo_dir())) {
      const std::string name = backup.path().filename().string();
      if (name[0] == '.' && name.find(".velorin-") != std::string::npos) ++leftovers;
      else if (!named.count(backup.path().string())) ++orphans;
    }
  std::printf("kills: %d kills, %d changes that could not be undone, %d orphan backups, %d scratch files left\n", kills,
              not_undone, orphans, leftovers);
  EXPECT_EQ(not_undone, 0);
  EXPECT_EQ(orphans, 0);
  EXPECT_EQ(leftovers, 0);
}

}  // namespace
}  // namespace velorin

namespace velorin {
namespace {

// A child process undoes the journal, newest first, until it is killed at a random point; the
// undos after it carry on from there: nothing stays blocked, and every change comes undone.
TEST_F(ExecutorKills, AnUndoCutShortByAKillBlocksNothing) {
  const fs::path work = home_ / "work";
  constexpr int kKills = 100;
  std::mt19937 random(20261218);
  int landed = 0, blocked = 0, not_back = 0, leftovers = 0;
  for (int round = 0; round < kKills; ++round) {
    fs::remove_all(work);
    for (int k = 0; k < 4; ++k) test::write_file(work / ("f" + std::to_string(k)), original(k));
    test::write_file(machine::journal_path(), "");
    const std::string r = std::to_string(round);
    // What was there before the actions: the four files and the ones trashed, which come back.
    std::set<std::string> start = {"f0", "f1", "f2", "f3"};
    for (int i = 0; i < 10; ++i) {
      const std::string n = r + "-" + std::to_string(i);
      const std::string k = std::to_string(random() % 4);
      agent::DeskAction action;
      switch (i % 5) {
        case 0: action = da::Write{"~/work/f" + k, "version " + n}; break;
        case 1: action = da::Write{"~/work/new-" + n, "new"}; break;
        case 2: action = da::Folder{"~/work/folder-" + n + "/inner"}; break;
        case 3:
          test::write_file(work / ("t-" + n), "t");
          start.insert("t-" + n);
          action = da::Trash{"~/work/t-" + n};
          break;
        default: action = da::Move{"~/work/f" + k, "~/work/moved/" + n}; break;
      }
      ASSERT_TRUE(run_journaled(action, agent::kind_name(action)).has_value());
    }
    const int status = run_and_kill(
        [&] {
          while (machine::last_undoable_entry())
            if (!machine::undo_last(rules_)) _exit(3);
        },
        random() % 3000);
    ASSERT_NE(status, -1);
    if (WIFSIGNALED(status)) ++landed;
    else ASSERT_EQ(WEXITSTATUS(status), 0) << "round " << round << ": the child's undo failed";

    if (!undo_all(round)) ++blocked;
    if (!back_to_start(work, start, round, leftovers)) ++not_back;
  }
  std::printf("undo kills: %d rounds, %d kills inside the undos, %d undos blocked after them, %d rounds not back "
              "to the start, %d scratch files left\n",
              kKills, landed, blocked, not_back, leftovers);
  EXPECT_EQ(blocked, 0);
  EXPECT_EQ(not_back, 0);
  EXPECT_EQ(leftovers, 0);
}

}  // namespace
}  // namespace velorin
