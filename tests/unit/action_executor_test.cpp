// The executor and undo on a temporary home: writes, moves and folders, their checks,
// backups and reversal. (The trash is tested against the real trash in tests/linux.)
#include <gtest/gtest.h>

#include <set>

#include "i18n/i18n.h"
#include "machine/executor.h"
#include "machine/helpers.h"
#include "support/reachable_trash.h"
#include "support/test_support.h"
#include "util/utf.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;
namespace da = agent::desk_action;
namespace ur = machine::undo_record;

// A home of its own, the data folders inside it, and path rules that allow only the home.
class ExecutorTest : public ::testing::Test {
 protected:
  ExecutorTest() {
    home_ = fs::weakly_canonical(folders_.root()) / "home";
    fs::create_directories(home_);
    env_.set("HOME", util::path_to_utf8(home_));
    env_.set("USERPROFILE", util::path_to_utf8(home_));
    rules_.guard_write_path = [this](const std::string& text) -> util::Result<fs::path> {
      fs::path path = text.rfind("~/", 0) == 0 ? home_ / util::path_from_utf8(text.substr(2)) : util::path_from_utf8(text);
      path = path.lexically_normal();
      const auto rel = path.lexically_relative(home_);
      if (!path.is_absolute() || rel.empty() || *rel.begin() == "..") return util::fail("refusé : " + text);
      return path;
    };
  }

  machine::Outcome run(const agent::DeskAction& action) {
    auto outcome = machine::execute(action, machine::idle_callbacks(), rules_);
    if (outcome && *outcome) {
      machine::Entry entry = machine::new_entry(agent::kind_name(action), "manuel");
      entry.undo = *outcome;
      EXPECT_TRUE(machine::append_entry(entry).ok());
    }
    return outcome;
  }

  test::DataFolders folders_;
  test::ScopedEnv env_;
  fs::path home_;
  machine::SystemRules rules_;
  // Undoing a write puts the current file in the trash, wherever an earlier test left it.
  test::ReachableTrash trash_;
};

TEST_F(ExecutorTest, WriteBacksUpTheOldFileAndUndoRestoresIt) {
  auto created = run(da::Write{"~/notes/a.txt", "un"});
  ASSERT_TRUE(created.ok()) << created.error();
  EXPECT_EQ(test::read_file(home_ / "notes/a.txt"), "un\n");
  EXPECT_TRUE(std::holds_alternative<ur::RemoveFile>(**created));

  auto replaced = run(da::Write{"~/notes/a.txt", "deux\n"});
  ASSERT_TRUE(replaced.ok()) << replaced.error();
  EXPECT_EQ(test::read_file(home_ / "notes/a.txt"), "deux\n\n");
  const auto& restore = std::get<ur::RestoreFile>(**replaced);
  EXPECT_EQ(fs::path(restore.backup).parent_path(), machine::undo_dir());
  EXPECT_EQ(test::read_file(restore.backup), "un\n");

  // Two same-named files backed up in one millisecond keep both backups.
  test::write_file(home_ / "other/a.txt", "autre");
  auto second = run(da::Write{"~/other/a.txt", "x"});
  ASSERT_TRUE(second.ok());
  EXPECT_NE(std::get<ur::RestoreFile>(**second).backup, restore.backup);
  EXPECT_EQ(test::read_file(std::get<ur::RestoreFile>(**second).backup), "autre");
  EXPECT_EQ(test::read_file(restore.backup), "un\n");

  const auto undone = machine::undo_last(rules_);  // the other file
  ASSERT_TRUE(undone.ok()) << undone.error();
  EXPECT_EQ(test::read_file(home_ / "other/a.txt"), "autre");
}

// The user's own "<name>.tmp" beside the target is not the program's scratch file.
TEST_F(ExecutorTest, AWriteLeavesTheUsersFilesBesideItAlone) {
  test::write_file(home_ / "notes/a.txt", "old");
  test::write_file(home_ / "notes/a.txt.tmp", "mine, a");
  test::write_file(home_ / "notes/b.txt.tmp", "mine, b");
  ASSERT_TRUE(run(da::Write{"~/notes/a.txt", "replaced"}).ok());
  ASSERT_TRUE(run(da::Write{"~/notes/b.txt", "new"}).ok());
  EXPECT_EQ(test::read_file(home_ / "notes/a.txt"), "replaced\n");
  EXPECT_EQ(test::read_file(home_ / "notes/b.txt"), "new\n");
  EXPECT_EQ(test::read_file(home_ / "notes/a.txt.tmp"), "mine, a");
  EXPECT_EQ(test::read_file(home_ / "notes/b.txt.tmp"), "mine, b");
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(home_ / "notes")) names.insert(util::path_to_utf8(entry.path().filename()));
  EXPECT_EQ(names, (std::set<std::string>{"a.txt", "a.txt.tmp", "b.txt", "b.txt.tmp"}));
}

TEST_F(ExecutorTest, WritesRefusedOutsideTheRulesAndThroughLinks) {
  auto refused = run(da::Write{"/etc/velorin-test", "x"});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "refusé : /etc/velorin-test");
#ifndef _WIN32
  test::write_file(home_ / "target.txt", "keep");
  fs::create_symlink(home_ / "target.txt", home_ / "link.txt");
  auto linked = run(da::Write{"~/link.txt", "x"});
  ASSERT_FALSE(linked.ok());
  EXPECT_EQ(linked.error(), i18n::pick("c'est un lien vers un autre endroit : je n'écris pas dedans",
                                       "it's a link to somewhere else: I won't write into it"));
  EXPECT_EQ(test::read_file(home_ / "target.txt"), "keep");
#endif
}

TEST_F(ExecutorTest, FolderUndoRemovesTheLevelsItCreatedWhileEmpty) {
  fs::create_directories(home_ / "Documents");
  auto made = run(da::Folder{"~/Documents/x/y/z"});
  ASSERT_TRUE(made.ok()) << made.error();
  const auto& remove = std::get<ur::RemoveDir>(**made);
  EXPECT_EQ(fs::path(remove.path), home_ / "Documents/x");
  ASSERT_TRUE(machine::undo_last(rules_).ok());
  EXPECT_FALSE(fs::exists(home_ / "Documents/x"));
  EXPECT_TRUE(fs::exists(home_ / "Documents"));

  // A folder that was already there records nothing that could remove it.
  auto again = run(da::Folder{"~/Documents"});
  ASSERT_TRUE(again.ok());
  EXPECT_FALSE(again->has_value());

  // A level that holds a file now stays, and so does everything above it.
  ASSERT_TRUE(run(da::Folder{"~/Documents/p/q"}).ok());
  test::write_file(home_ / "Documents/p/keep.txt", "k");
  const auto undone = machine::undo_last(rules_);
  ASSERT_FALSE(undone.ok());
  const std::string shown = machine::display_path(home_ / "Documents" / "p");
  EXPECT_EQ(shown, util::path_to_utf8(fs::path("~/Documents") / "p"));
  EXPECT_EQ(undone.error(), shown + i18n::pick(" n'est plus vide : je le laisse", " isn't empty anymore: I'll leave it"));
  EXPECT_FALSE(fs::exists(home_ / "Documents/p/q"));
  EXPECT_TRUE(fs::exists(home_ / "Documents/p/keep.txt"));
}

TEST_F(ExecutorTest, MoveAndItsUndo) {
  test::write_file(home_ / "a.txt", "a");
  test::write_file(home_ / "taken.txt", "t");
  auto taken = run(da::Move{"~/a.txt", "~/taken.txt"});
  ASSERT_FALSE(taken.ok());
  EXPECT_EQ(taken.error(), i18n::pick("~/taken.txt existe déjà", "~/taken.txt already exists"));
  EXPECT_EQ(test::read_file(home_ / "taken.txt"), "t");

  auto moved = run(da::Move{"~/a.txt", "~/sub/b.txt"});
  ASSERT_TRUE(moved.ok()) << moved.error();
  EXPECT_EQ(test::read_file(home_ / "sub/b.txt"), "a");
  EXPECT_FALSE(fs::exists(home_ / "a.txt"));

  // Something new at the old place: the undo overwrites nothing.
  test::write_file(home_ / "a.txt", "new");
  auto refused = machine::undo_last(rules_);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(),
            i18n::pick("~/a.txt existe de nouveau : je n'écrase rien", "~/a.txt exists again: I won't overwrite anything"));
  fs::remove(home_ / "a.txt");
  ASSERT_TRUE(machine::undo_last(rules_).ok());
  EXPECT_EQ(test::read_file(home_ / "a.txt"), "a");
  EXPECT_EQ(machine::undo_last(rules_).error(), machine::nothing_to_undo_error());
  const auto entries = machine::read_journal();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].done, entries[0].at);
}

TEST_F(ExecutorTest, UndoTrustsNothingReadBackFromTheJournal) {
  // A tampered line pointing outside the rules, and one whose backup is not ours.
  test::write_file(home_ / "victim.txt", "v");
  test::write_file(home_ / "evil-backup", "evil");
  machine::Entry outside = machine::new_entry("x", "manuel");
  outside.undo = ur::RemoveFile{"/etc/passwd"};
  ASSERT_TRUE(machine::append_entry(outside).ok());
  EXPECT_EQ(machine::undo_last(rules_).error(), "refusé : /etc/passwd");

  test::write_file(machine::journal_path(), "");
  machine::Entry foreign = machine::new_entry("y", "manuel");
  foreign.undo = ur::RestoreFile{util::path_to_utf8(home_ / "victim.txt"), util::path_to_utf8(home_ / "evil-backup")};
  ASSERT_TRUE(machine::append_entry(foreign).ok());
  EXPECT_FALSE(machine::undo_last(rules_).ok());
  EXPECT_EQ(test::read_file(home_ / "victim.txt"), "v");
}

TEST_F(ExecutorTest, CallbacksAndCommands) {
  std::vector<std::string> calls;
  machine::DeskCallbacks desk{
      [&](const std::string& t) { calls.push_back("type " + t); return util::Status(); },
      [&](const std::string& k) { calls.push_back("keys " + k); return util::Status(util::fail("bloqué")); },
      [&](double x, double y) { calls.push_back("click " + std::to_string(int(x)) + "," + std::to_string(int(y))); return util::Status(); },
      [&](const std::string& t) { calls.push_back("open " + t); return util::Status(); },
      [&](const std::string& id) { calls.push_back("app " + id); return util::Status(); }};
  EXPECT_TRUE(machine::execute(da::Type{"abc"}, desk, rules_).ok());
  EXPECT_EQ(machine::execute(da::Keys{"ctrl+s"}, desk, rules_).error(), "bloqué");
  EXPECT_TRUE(machine::execute(da::Click{"OK", 3, 4}, desk, rules_).ok());
  EXPECT_TRUE(machine::execute(da::Open{"https://exemple.fr"}, desk, rules_).ok());
  fs::create_directories(home_ / "Documents");
  EXPECT_TRUE(machine::execute(da::Open{"~Documents"}, desk, rules_).ok());
  EXPECT_EQ(machine::execute(da::Open{"/nulle/part"}, desk, rules_).error(),
            i18n::pick("/nulle/part n'existe pas", "/nulle/part doesn't exist"));
  EXPECT_FALSE(machine::execute(da::Command{"rm -rf /"}, desk, rules_).ok());
  EXPECT_EQ(calls, (std::vector<std::string>{"type abc", "keys ctrl+s", "click 3,4", "open https://exemple.fr",
                                             "open " + util::path_to_utf8(home_ / "Documents")}));
}

TEST_F(ExecutorTest, TrayUndoSentences) {
  EXPECT_EQ(machine::undo_from_tray(rules_), i18n::pick("Il n'y a rien à annuler.", "There's nothing to undo."));
  test::write_file(home_ / "a.txt", "a");
  machine::Entry entry = machine::new_entry("déplacé « a.txt »", "manuel");
  auto moved = machine::execute(da::Move{"~/a.txt", "~/b.txt"}, machine::idle_callbacks(), rules_);
  ASSERT_TRUE(moved.ok());
  entry.undo = *moved;
  ASSERT_TRUE(machine::append_entry(entry).ok());
  EXPECT_EQ(machine::undo_from_tray(rules_),
            i18n::pick("C'est annulé : « déplacé « a.txt » ».", "Undone: \"déplacé « a.txt »\"."));
  EXPECT_TRUE(fs::exists(home_ / "a.txt"));
}

}  // namespace
}  // namespace velorin

namespace velorin {
namespace {

TEST_F(ExecutorTest, FolderUndoPassesOverALevelAlreadyRemoved) {
  auto made = run(da::Folder{"~/a/b/c"});
  ASSERT_TRUE(made.ok()) << made.error();
  fs::remove(home_ / "a/b/c");
  ASSERT_TRUE(machine::undo_last(rules_).ok());
  EXPECT_FALSE(fs::exists(home_ / "a"));
}

}  // namespace
}  // namespace velorin
