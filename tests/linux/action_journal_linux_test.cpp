// The journal against real processes and the real trash: two writing processes, one
// killed in the middle, lose and corrupt nothing; trash and untrash through the
// freedesktop trash folder of a temporary home.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <set>
#include <thread>

#include "desk/win/open.h"
#include "i18n/i18n.h"
#include "machine/executor.h"
#include "machine/journal.h"
#include "platform/file_moves.h"
#include "support/test_support.h"
#include "support/wait.h"
#include "util/utf.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;

// A writer process: appends numbered entries until it is told to stop or killed.
pid_t start_writer(const std::string& name, int count) {
  const pid_t pid = fork();
  if (pid == 0) {
    for (int i = 0; i < count; ++i) {
      machine::Entry e = machine::new_entry(name + " " + std::to_string(i), "auto");
      e.undo = machine::undo_record::RemoveFile{"/x/" + std::to_string(i)};
      if (!machine::append_entry(e).ok()) _exit(2);
    }
    _exit(0);
  }
  return pid;
}

TEST(ActionJournalLinux, TwoWritersAndAKillLoseAndCorruptNothing) {
  test::DataFolders folders;
  const pid_t steady = start_writer("steady", 400);
  const pid_t victim = start_writer("victim", 1000000);
  // Kill the second writer once it has written part of its lines.
  EXPECT_TRUE(test::wait_until(
      [] {
        const std::string text = test::read_file(machine::journal_path());
        return std::count(text.begin(), text.end(), '\n') > 200 && text.find("victim") != std::string::npos;
      },
      std::chrono::seconds(60), std::chrono::milliseconds(5)));
  kill(victim, SIGKILL);
  int status = 0;
  waitpid(victim, &status, 0);
  ASSERT_EQ(waitpid(steady, &status, 0), steady);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);

  const std::string text = test::read_file(machine::journal_path());
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  std::size_t lines = 0, pos = 0;
  while ((pos = text.find('\n', pos)) != std::string::npos) ++lines, ++pos;
  const auto entries = machine::read_journal();
  EXPECT_EQ(entries.size(), lines);  // every line is a whole entry
  std::set<std::uint64_t> ats;
  std::map<std::string, int> next;
  for (const auto& e : entries) {
    ats.insert(e.at);
    const auto space = e.action.find(' ');
    const std::string who = e.action.substr(0, space);
    EXPECT_EQ(std::stoi(e.action.substr(space + 1)), next[who]++) << "lines of " << who << " out of order";
  }
  EXPECT_EQ(ats.size(), entries.size());
  EXPECT_EQ(next["steady"], 400);
  EXPECT_GT(next["victim"], 0);
  struct stat info{};
  ASSERT_EQ(stat(machine::journal_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// The trash of a temporary home. GLib reads the data folder once per process, so the
// variables must be in place before anything asks for it.
class TrashTest : public ::testing::Test {
 protected:
  TrashTest() {
    home_ = fs::weakly_canonical(folders_.root()) / "home";
    fs::create_directories(home_);
    env_.set("HOME", home_.string());
    env_.set("XDG_DATA_HOME", (home_ / ".local/share").string());
    rules_.guard_write_path = [this](const std::string& text) -> util::Result<fs::path> {
      if (text.rfind("~/", 0) == 0) return (home_ / text.substr(2)).lexically_normal();
      return fs::path(text).lexically_normal();
    };
  }
  void SetUp() override {
    if (fs::path(g_get_user_data_dir()) != home_ / ".local/share")
      GTEST_SKIP() << "GLib already read another data folder in this process";
  }
  machine::Outcome trash(const std::string& path) {
    auto outcome = machine::execute(agent::desk_action::Trash{path}, machine::idle_callbacks(), rules_);
    if (outcome && *outcome) {
      machine::Entry e = machine::new_entry("corbeille", "manuel");
      e.undo = *outcome;
      EXPECT_TRUE(machine::append_entry(e).ok());
    }
    return outcome;
  }
  test::DataFolders folders_;
  test::ScopedEnv env_;
  fs::path home_;
  machine::SystemRules rules_;
};

TEST_F(TrashTest, TrashThenUntrashTheLastOfTwoSameNamedFiles) {
  test::write_file(home_ / "a.txt", "premier");
  auto first = trash("~/a.txt");
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_FALSE(fs::exists(home_ / "a.txt"));
  test::write_file(home_ / "a.txt", "second");
  ASSERT_TRUE(trash("~/a.txt").ok());
  ASSERT_TRUE(fs::exists(home_ / ".local/share/Trash/info"));

  ASSERT_TRUE(machine::undo_last(rules_).ok());
  EXPECT_EQ(test::read_file(home_ / "a.txt"), "second");
  // The next undo would put the first one back over it: the trash refuses to replace.
  const auto blocked = machine::undo_last(rules_);
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(test::read_file(home_ / "a.txt"), "second");
  fs::remove(home_ / "a.txt");
  ASSERT_TRUE(machine::undo_last(rules_).ok());
  EXPECT_EQ(test::read_file(home_ / "a.txt"), "premier");
}

// The undo of a trash puts back the entry the program trashed, not one the user trashed from
// the same place afterwards; a line naming an entry the trash doesn't hold puts back nothing.
TEST_F(TrashTest, UntrashPutsBackOnlyWhatTheProgramTrashed) {
  test::write_file(home_ / "d.txt", "the program's");
  ASSERT_TRUE(trash("~/d.txt").ok());
  test::write_file(home_ / "d.txt", "the user's");
  ASSERT_TRUE(platform::move_to_trash(home_ / "d.txt").ok());
  ASSERT_TRUE(machine::undo_last(rules_).ok());
  EXPECT_EQ(test::read_file(home_ / "d.txt"), "the program's");

  fs::remove(home_ / "d.txt");
  test::write_file(machine::journal_path(), "");
  machine::Entry forged = machine::new_entry("forgé", "manuel");
  forged.undo = machine::undo_record::Untrash{(home_ / "d.txt").string(), "1:2"};
  ASSERT_TRUE(machine::append_entry(forged).ok());
  EXPECT_EQ(machine::undo_last(rules_).error(),
            i18n::pick("~/d.txt n'est plus dans la corbeille", "~/d.txt isn't in the trash anymore"));
  EXPECT_FALSE(fs::exists(home_ / "d.txt"));
}

TEST_F(TrashTest, UntrashAfterTheTrashWasEmptied) {
  test::write_file(home_ / "b.txt", "b");
  ASSERT_TRUE(trash("~/b.txt").ok());
  fs::remove_all(home_ / ".local/share/Trash");
  EXPECT_EQ(machine::undo_last(rules_).error(),
            i18n::pick("~/b.txt n'est plus dans la corbeille", "~/b.txt isn't in the trash anymore"));
}

TEST_F(TrashTest, RestoreFileMovesTheCurrentFileToTheTrash) {
  test::write_file(home_ / "c.txt", "old");
  auto written = machine::execute(agent::desk_action::Write{"~/c.txt", "new"}, machine::idle_callbacks(), rules_);
  ASSERT_TRUE(written.ok()) << written.error();
  machine::Entry e = machine::new_entry("écrit", "manuel");
  e.undo = *written;
  ASSERT_TRUE(machine::append_entry(e).ok());
  ASSERT_TRUE(machine::undo_last(rules_).ok());
  EXPECT_EQ(test::read_file(home_ / "c.txt"), "old");
  EXPECT_TRUE(fs::exists(std::get<machine::undo_record::RestoreFile>(**written).backup));
  EXPECT_EQ(fs::directory_iterator(home_ / ".local/share/Trash/files") != fs::directory_iterator(), true);
}

}  // namespace
}  // namespace velorin

namespace velorin {
namespace {

// An application named by its desktop entry starts the way the entry says; a target
// that is neither an entry, a link nor a path is refused without running anything.
TEST(OpenLinux, ADesktopEntryStartsItsProgramAndNothingElseRuns) {
  test::TempDir dir;
  test::ScopedEnv env;
  const auto data = fs::weakly_canonical(dir.path()) / "share";
  env.set("XDG_DATA_HOME", data.string());
  if (fs::path(g_get_user_data_dir()) != data) GTEST_SKIP() << "GLib already read another data folder in this process";
  const auto marker = fs::weakly_canonical(dir.path()) / "started";
  test::write_file(data / "applications" / "velorin-essai.desktop",
                   "[Desktop Entry]\nType=Application\nName=Essai\nExec=touch " + marker.string() + "\n");
  const auto opened = desk::win::open_target("velorin-essai");
  ASSERT_TRUE(opened.ok()) << opened.error();
  EXPECT_TRUE(test::wait_until([&] { return fs::exists(marker); }));

  const auto injected = dir.path() / "injected";
  const auto refused = desk::win::open_target("velorin-essai; touch " + injected.string());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().rfind(i18n::pick("ouverture impossible : ", "couldn't open it: "), 0), 0u);
  EXPECT_FALSE(fs::exists(injected));
}

}  // namespace
}  // namespace velorin
