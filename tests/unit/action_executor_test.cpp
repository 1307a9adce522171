// The executor and undo on a temporary home: writes, moves and folders, their checks,
// backups and reversal. (The trash is tested against the real trash in tests/linux.)
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "i18n/i18n.h"
#include "machine/executor.h"
#include "machine/helpers.h"
#include "support/reachable_trash.h"
#include "support/test_support.h"
#include "util/utf.h"
#ifndef _WIN32
#include <cerrno>

#include "linux/small_disk.h"
#endif

namespace velorin {
namespace {

namespace fs = std::filesystem;
namespace da = agent::desk_action;
namespace ur = machine::undo_record;

// A home of its own, the data folders inside it, and path rules that allow only the home.
class ExecutorTest : public ::testing::Test {
 protected:
  ExecutorTest() {
    // Made canonical first because the guard below compares paths as text: a temporary folder
    // reached through a link could otherwise look like another place than the home.
    home_ = fs::weakly_canonical(folders_.root()) / "home";
    fs::create_directories(home_);
    env_.set("HOME", util::path_to_utf8(home_));
    env_.set("USERPROFILE", util::path_to_utf8(home_));
    // Resolves a leading "~/" against the home, normalises, and accepts what then lies at or below
    // the home. "~/notes/a.txt" passes; "~/../x" normalises to a neighbour of the home, its
    // relative path begins with "..", and it is refused, as is a path that stays relative.
    rules_.guard_write_path = [this](const std::string& text) -> util::Result<fs::path> {
      fs::path path = text.rfind("~/", 0) == 0 ? home_ / util::path_from_utf8(text.substr(2)) : util::path_from_utf8(text);
      path = path.lexically_normal();
      const auto rel = path.lexically_relative(home_);
      if (!path.is_absolute() || rel.empty() || *rel.begin() == "..") return util::fail("refusé : " + text);
      return path;
    };
  }

  // Executes an action and, when it succeeded and can be undone, journals it so that undo_last()
  // finds it. A failure, or a success without an undo record, adds no line; tests that count
  // journal lines rely on this.
  machine::Outcome run(const agent::DeskAction& action) {
    auto outcome = machine::execute(action, machine::idle_callbacks(), rules_);
    // Two levels: the outer test asks whether the action succeeded, the inner one whether it left
    // something to undo. Tests read the record itself with a double star for the same reason.
    if (outcome && *outcome) {
      machine::Entry entry = machine::new_entry(agent::kind_name(action), "manuel");
      entry.undo = *outcome;
      EXPECT_TRUE(machine::append_entry(entry).ok());
    }
    return outcome;
  }

  // Declared first and so destroyed last: the variables that point into this folder are restored
  // before it is deleted.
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
  // A newline is added to the text whether or not it ends with one: "un" becomes "un\n", and
  // "deux\n" below becomes "deux\n\n".
  EXPECT_EQ(test::read_file(home_ / "notes/a.txt"), "un\n");
  // No file was there before, so the undo is to remove the new one; the second write finds a file
  // and records a restore from a backup instead.
  EXPECT_TRUE(std::holds_alternative<ur::RemoveFile>(**created));

  auto replaced = run(da::Write{"~/notes/a.txt", "deux\n"});
  ASSERT_TRUE(replaced.ok()) << replaced.error();
  EXPECT_EQ(test::read_file(home_ / "notes/a.txt"), "deux\n\n");
  // A reference into replaced, which has to stay alive and unchanged for the rest of the test.
  const auto& restore = std::get<ur::RestoreFile>(**replaced);
  EXPECT_EQ(fs::path(restore.backup).parent_path(), machine::undo_dir());
  EXPECT_EQ(test::read_file(restore.backup), "un\n");

  // Two same-named files backed up in one millisecond keep both backups.
  test::write_file(home_ / "other/a.txt", "autre");
  auto second = run(da::Write{"~/other/a.txt", "x"});
  ASSERT_TRUE(second.ok());
  // Both files are called a.txt, so a backup name built from file name and time alone could
  // collide; the two reads below show that neither backup overwrote the other.
  EXPECT_NE(std::get<ur::RestoreFile>(**second).backup, restore.backup);
  EXPECT_EQ(test::read_file(std::get<ur::RestoreFile>(**second).backup), "autre");
  EXPECT_EQ(test::read_file(restore.backup), "un\n");

  const auto undone = machine::undo_last(rules_);  // the other file
  ASSERT_TRUE(undone.ok()) << undone.error();
  EXPECT_EQ(test::read_file(home_ / "other/a.txt"), "autre");
}

// The user's own "<name>.tmp" beside the target is not the program's scratch file.
TEST_F(ExecutorTest, AWriteLeavesTheUsersFilesBesideItAlone) {
  // a.txt takes the path of a replacement and b.txt that of a new file, each with a neighbour
  // whose name a scratch file might have used.
  test::write_file(home_ / "notes/a.txt", "old");
  test::write_file(home_ / "notes/a.txt.tmp", "mine, a");
  test::write_file(home_ / "notes/b.txt.tmp", "mine, b");
  ASSERT_TRUE(run(da::Write{"~/notes/a.txt", "replaced"}).ok());
  ASSERT_TRUE(run(da::Write{"~/notes/b.txt", "new"}).ok());
  EXPECT_EQ(test::read_file(home_ / "notes/a.txt"), "replaced\n");
  EXPECT_EQ(test::read_file(home_ / "notes/b.txt"), "new\n");
  EXPECT_EQ(test::read_file(home_ / "notes/a.txt.tmp"), "mine, a");
  EXPECT_EQ(test::read_file(home_ / "notes/b.txt.tmp"), "mine, b");
  // Compares the whole listing, which also catches a scratch file left behind under some other
  // name.
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(home_ / "notes")) names.insert(util::path_to_utf8(entry.path().filename()));
  EXPECT_EQ(names, (std::set<std::string>{"a.txt", "a.txt.tmp", "b.txt", "b.txt.tmp"}));
}

TEST_F(ExecutorTest, WritesRefusedOutsideTheRulesAndThroughLinks) {
  auto refused = run(da::Write{"/etc/velorin-test", "x"});
  ASSERT_FALSE(refused.ok());
  // The guard's own sentence comes back unchanged.
  EXPECT_EQ(refused.error(), "refusé : /etc/velorin-test");
#ifndef _WIN32
  test::write_file(home_ / "target.txt", "keep");
  // The link and its target both lie in the home, so the guard lets the path through and the
  // refusal must come from the check for links.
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
  // The record names the topmost level that was created. Documents existed before, so that is x
  // and not z, and the undo must stop below Documents.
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
  // The file sits in p, beside q. The undo can still remove the empty q, then stops at p, so it
  // reports a failure although part of it was done.
  test::write_file(home_ / "Documents/p/keep.txt", "k");
  const auto undone = machine::undo_last(rules_);
  ASSERT_FALSE(undone.ok());
  const std::string shown = machine::display_path(home_ / "Documents" / "p");
  // Joined through fs::path because the separator before "p" differs between the systems.
  EXPECT_EQ(shown, util::path_to_utf8(fs::path("~/Documents") / "p"));
  EXPECT_EQ(undone.error(), shown + i18n::pick(" n'est plus vide : je le laisse", " isn't empty anymore: I'll leave it"));
  EXPECT_FALSE(fs::exists(home_ / "Documents/p/q"));
  EXPECT_TRUE(fs::exists(home_ / "Documents/p/keep.txt"));
}

TEST_F(ExecutorTest, MoveAndItsUndo) {
  test::write_file(home_ / "a.txt", "a");
  test::write_file(home_ / "taken.txt", "t");
  // A move onto an existing file must be refused before anything changes; run() journals nothing
  // for it.
  auto taken = run(da::Move{"~/a.txt", "~/taken.txt"});
  ASSERT_FALSE(taken.ok());
  EXPECT_EQ(taken.error(), i18n::pick("~/taken.txt existe déjà", "~/taken.txt already exists"));
  EXPECT_EQ(test::read_file(home_ / "taken.txt"), "t");

  // The folder sub does not exist yet: the move has to create it.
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
  // With the obstacle gone the same entry can be undone, so the refusal did not use it up.
  fs::remove(home_ / "a.txt");
  ASSERT_TRUE(machine::undo_last(rules_).ok());
  EXPECT_EQ(test::read_file(home_ / "a.txt"), "a");
  // The lines an undo writes are not themselves actions to undo, and the move now counts as
  // reversed.
  EXPECT_EQ(machine::undo_last(rules_).error(), machine::nothing_to_undo_error());
  // The refused undo wrote nothing; the undo wrote its line before moving back, then its own.
  const auto entries = machine::read_journal();
  // The move, the line the undo wrote ahead, and the line that closes it. The lines refer to each
  // other by their at values: the second names the first in undoing, the third names the first in
  // done and the second in completes.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[1].undoing, entries[0].at);
  EXPECT_EQ(entries[1].result, machine::kStartedResult);
  EXPECT_EQ(entries[2].done, entries[0].at);
  EXPECT_EQ(entries[2].completes, entries[1].at);
}

TEST_F(ExecutorTest, UndoTrustsNothingReadBackFromTheJournal) {
  // A tampered line pointing outside the rules, and one whose backup is not ours.
  test::write_file(home_ / "victim.txt", "v");
  test::write_file(home_ / "evil-backup", "evil");
  machine::Entry outside = machine::new_entry("x", "manuel");
  // Journaled directly, without an action behind it. The expected error is the guard's, so the
  // undo must ask the rules again instead of relying on the path having passed when it was
  // recorded.
  outside.undo = ur::RemoveFile{"/etc/passwd"};
  ASSERT_TRUE(machine::append_entry(outside).ok());
  EXPECT_EQ(machine::undo_last(rules_).error(), "refusé : /etc/passwd");

  // Empties the journal so that the next entry is the sole candidate.
  test::write_file(machine::journal_path(), "");
  machine::Entry foreign = machine::new_entry("y", "manuel");
  // The target lies inside the home and the guard accepts it, so the refusal has to come from a
  // check on the record itself.
  foreign.undo = ur::RestoreFile{util::path_to_utf8(home_ / "victim.txt"), util::path_to_utf8(home_ / "evil-backup")};
  ASSERT_TRUE(machine::append_entry(foreign).ok());
  EXPECT_FALSE(machine::undo_last(rules_).ok());
  EXPECT_EQ(test::read_file(home_ / "victim.txt"), "v");
}

TEST_F(ExecutorTest, CallbacksAndCommands) {
  std::vector<std::string> calls;
  // Filled by position: typing, keys, click, open, app. The order must match the members of
  // DeskCallbacks.
  machine::DeskCallbacks desk{
      [&](const std::string& t) { calls.push_back("type " + t); return util::Status(); },
      [&](const std::string& k) { calls.push_back("keys " + k); return util::Status(util::fail("bloqué")); },
      [&](double x, double y) { calls.push_back("click " + std::to_string(int(x)) + "," + std::to_string(int(y))); return util::Status(); },
      [&](const std::string& t) { calls.push_back("open " + t); return util::Status(); },
      [&](const std::string& id) { calls.push_back("app " + id); return util::Status(); }};
  EXPECT_TRUE(machine::execute(da::Type{"abc"}, desk, rules_).ok());
  // The callback's error reaches the caller as it was given, with no sentence around it.
  EXPECT_EQ(machine::execute(da::Keys{"ctrl+s"}, desk, rules_).error(), "bloqué");
  EXPECT_TRUE(machine::execute(da::Click{"OK", 3, 4}, desk, rules_).ok());
  EXPECT_TRUE(machine::execute(da::Open{"https://exemple.fr"}, desk, rules_).ok());
  // The folder has to exist before it is opened, since a missing path is refused. "~Documents",
  // without a slash, reaches the callback as the full path of that folder.
  fs::create_directories(home_ / "Documents");
  EXPECT_TRUE(machine::execute(da::Open{"~Documents"}, desk, rules_).ok());
  EXPECT_EQ(machine::execute(da::Open{"/nulle/part"}, desk, rules_).error(),
            i18n::pick("/nulle/part n'existe pas", "/nulle/part doesn't exist"));
  EXPECT_FALSE(machine::execute(da::Command{"rm -rf /"}, desk, rules_).ok());
  // The exact list also proves what did not happen: neither the missing path nor the command
  // reached a callback. The keys are listed although their callback failed.
  EXPECT_EQ(calls, (std::vector<std::string>{"type abc", "keys ctrl+s", "click 3,4", "open https://exemple.fr",
                                             "open " + util::path_to_utf8(home_ / "Documents")}));
}

TEST_F(ExecutorTest, TrayUndoSentences) {
  EXPECT_EQ(machine::undo_from_tray(rules_), i18n::pick("Il n'y a rien à annuler.", "There's nothing to undo."));
  test::write_file(home_ / "a.txt", "a");
  // Built by hand instead of through run(), which would describe the entry by its kind; the tray's
  // sentence quotes this description, inner quotation marks included.
  machine::Entry entry = machine::new_entry("déplacé « a.txt »", "manuel");
  auto moved = machine::execute(da::Move{"~/a.txt", "~/b.txt"}, machine::idle_callbacks(), rules_);
  ASSERT_TRUE(moved.ok());
  entry.undo = *moved;
  ASSERT_TRUE(machine::append_entry(entry).ok());
  EXPECT_EQ(machine::undo_from_tray(rules_),
            i18n::pick("C'est annulé : « déplacé « a.txt » ».", "Undone: \"déplacé « a.txt »\"."));
  EXPECT_TRUE(fs::exists(home_ / "a.txt"));
}

// A desk handed in without some of its parts (the tray's undo hands in none) says in the
// user's language what cannot be done from here: no failure comes back without a text.
TEST_F(ExecutorTest, ADeskWithoutAPartSaysWhatCannotBeDone) {
  // One action for each part a desk may lack, with the sentence expected in both languages.
  struct Row {
    const char* what;
    agent::DeskAction action;
    std::string french;
    std::string english;
  };
  // Finds an app for whatever name it is given, so "Calculette" gets past the lookup and the
  // failure comes from the missing part that would start it.
  rules_.find_app = [](const std::string& name) -> std::optional<std::string> { return "org.exemple." + name; };
  const Row rows[] = {
      {"typing", da::Type{"abc"}, "je ne peux pas taper de texte ici", "I can't type text here"},
      {"keys", da::Keys{"ctrl+s"}, "je ne peux pas appuyer sur des touches ici", "I can't press keys here"},
      {"a click", da::Click{"OK", 3, 4}, "je ne peux pas cliquer ici", "I can't click here"},
#ifndef _WIN32
      // (On Windows explorer takes over what the desk cannot open; the file manager shows
      // neither a link nor an app.)
      {"a link", da::Open{"https://exemple.fr"}, "je ne peux rien ouvrir ici", "I can't open anything here"},
      {"an app", da::Open{"Calculette"}, "je ne peux pas lancer d'application ici", "I can't start apps here"},
#endif
  };
  // Three desks: one with no function set, the one the program offers for idle use, and one that
  // can just type. All must give the same sentences for what they lack.
  const machine::DeskCallbacks none;
  const machine::DeskCallbacks idle = machine::idle_callbacks();
  const machine::DeskCallbacks typing_only{.type_text = [](const std::string&) { return util::Status(); }};
  for (const machine::DeskCallbacks* desk : {&none, &idle, &typing_only}) {
    for (const auto& row : rows) {
      SCOPED_TRACE(row.what);
      const auto done = machine::execute(row.action, *desk, rules_);
      // The one combination that works: typing on the desk that has that part. It shows that one
      // missing part does not disable another.
      if (desk == &typing_only && std::holds_alternative<da::Type>(row.action)) {
        EXPECT_TRUE(done.ok()) << done.error();
        continue;
      }
      ASSERT_FALSE(done.ok());
      EXPECT_EQ(done.error(), i18n::pick(row.french, row.english));
    }
  }
}

// A failure reaches the caller with the facts it began with, whatever sentence is put around
// it: a missing file stays missing, a refusal keeps the call and the code that said no.
TEST_F(ExecutorTest, FailuresKeepTheirKindCallAndCode) {
  // Stands in for a system that denies the write. The call name and code are fixed here so that
  // the rows can check that both survive to the caller.
  const auto refuse_write = [](const std::string&, const std::string&, const std::string&) {
    return util::Status(util::fail_call("RegSetValueExW", 5, "Accès refusé.", util::ErrorKind::refused));
  };
  // Reading succeeds, so a failure in the rows that use this comes from the write.
  const auto read_clair = [](const std::string&, const std::string&) -> util::Result<std::string> {
    return std::string("clair");
  };
  // Adds an entry for a change that was not made, so that an undo can be driven into a failure
  // directly.
  const auto journal = [](const machine::Undo& undo) {
    machine::Entry entry = machine::new_entry("changé", "manuel");
    entry.undo = undo;
    EXPECT_TRUE(machine::append_entry(entry).ok());
  };
  struct Row {
    const char* what;
    // Sets up the home, the journal and the rules; gives the failure of execute() or undo_last().
    std::function<util::Status(machine::SystemRules&)> run;
    util::ErrorKind kind;
    // Left null where the row does not fix the system call; the loop then skips the comparison of
    // call and code.
    const char* call = nullptr;  // where the system's call and code are known here
    long long code = 0;
  };
  // Drops the undo record and keeps the failure, so that results of execute() and undo_last() fit
  // one type. A success becomes an empty status, which the loop reports as an error of the test.
  const auto status_of = [](machine::Outcome outcome) -> util::Status {
    if (outcome) return {};
    return std::move(outcome).failure();
  };
  const Row rows[] = {
      {"a path the rules refuse",
       [&](machine::SystemRules& rules) {
         rules.guard_write_path = [](const std::string&) -> util::Result<fs::path> {
           return util::fail("hors du dossier personnel", util::ErrorKind::refused);
         };
         return status_of(machine::execute(da::Folder{"~/d"}, machine::idle_callbacks(), rules));
       },
       util::ErrorKind::refused},
      {"a move of a file that is not there",
       [&](machine::SystemRules& rules) {
         return status_of(machine::execute(da::Move{"~/absent.txt", "~/b.txt"}, machine::idle_callbacks(), rules));
       },
       util::ErrorKind::not_found},
      {"a file that is not there goes to no trash",
       [&](machine::SystemRules& rules) {
         return status_of(machine::execute(da::Trash{"~/absent.txt"}, machine::idle_callbacks(), rules));
       },
       util::ErrorKind::not_found},
      {"a setting that cannot be read",
       [&](machine::SystemRules& rules) {
         rules.read_setting = [](const std::string&, const std::string&) -> util::Result<std::string> {
           return util::fail("réglage introuvable", util::ErrorKind::not_found);
         };
         // This write would fail as refused. Expecting not_found therefore shows that the read's
         // failure is the one returned.
         rules.write_setting = refuse_write;
         return status_of(machine::execute(da::Setting{"windows", "theme", "sombre"}, machine::idle_callbacks(), rules));
       },
       util::ErrorKind::not_found},
      {"a setting the system will not write",
       [&](machine::SystemRules& rules) {
         rules.read_setting = read_clair;
         rules.write_setting = refuse_write;
         return status_of(machine::execute(da::Setting{"windows", "theme", "sombre"}, machine::idle_callbacks(), rules));
       },
       util::ErrorKind::refused, "RegSetValueExW", 5},
      {"an undo with nothing to undo", [&](machine::SystemRules& rules) { return machine::undo_last(rules); },
       util::ErrorKind::not_found},
      {"an undo through the execution of the undo action",
       [&](machine::SystemRules& rules) {
         // Undo is also an action; going through execute() must not turn the missing entry into
         // another kind of failure.
         return status_of(machine::execute(da::Undo{}, machine::idle_callbacks(), rules));
       },
       util::ErrorKind::not_found},
      {"an undo of a file the trash no longer holds",
       [&](machine::SystemRules& rules) {
         // Nothing was trashed under this name, so the search in the trash comes back empty.
         journal(ur::Untrash{util::path_to_utf8(home_ / "parti.txt"), ""});
         return machine::undo_last(rules);
       },
       util::ErrorKind::not_found},
      {"an undo of a setting the system will not write back",
       [&](machine::SystemRules& rules) {
         journal(ur::SetBack{"windows", "theme", "clair"});
         rules.read_setting = read_clair;
         rules.write_setting = refuse_write;
         return machine::undo_last(rules);
       },
       util::ErrorKind::refused, "RegSetValueExW", 5},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // Cleared for each row: an entry left by an earlier one would give "nothing to undo" something
    // to undo.
    test::write_file(machine::journal_path(), "");
    // A fresh copy, since rows replace single rules and the next row must start from the fixture's
    // own.
    machine::SystemRules rules = rules_;
    const util::Status done = row.run(rules);
    ASSERT_FALSE(done.ok());
    EXPECT_FALSE(done.error().empty());
    // Compared as numbers so that a mismatch prints readable values.
    EXPECT_EQ(static_cast<int>(done.failure().kind), static_cast<int>(row.kind)) << done.error();
    if (row.call != nullptr) {
      EXPECT_EQ(done.failure().call, row.call);
      EXPECT_EQ(done.failure().code, row.code);
    }
  }
}

#ifndef _WIN32
// A full disk stays a full disk behind the sentence that says the write failed.
TEST_F(ExecutorTest, AFullDiskReachesTheCallerAsOne) {
  fs::create_directories(home_ / "petit");
  // The text below is 256 KiB, four times what this disk is asked to hold, so the write must run
  // out of space partway.
  const test::SmallDisk disk(home_ / "petit", "64k");
  if (!disk.mounted()) GTEST_SKIP() << "mounting a small file system needs root";
  const auto written = machine::execute(da::Write{"~/petit/gros.txt", std::string(256 * 1024, 'x')},
                                        machine::idle_callbacks(), rules_);
  ASSERT_FALSE(written.ok());
  // rfind with position 0 tests for a prefix: the sentence has to begin this way, and the system's
  // own text may follow.
  EXPECT_EQ(written.error().rfind(i18n::pick("écriture impossible : ", "couldn't write: "), 0), 0u) << written.error();
  // The sentence is for the user; kind and code have to stay usable by the program behind it.
  EXPECT_TRUE(written.failed_with(util::ErrorKind::disk_full)) << written.error();
  EXPECT_EQ(written.failure().code, ENOSPC);
}
#endif

}  // namespace
}  // namespace velorin

namespace velorin {
namespace {

// The innermost folder was removed by hand before the undo. The missing level c must not count as
// a failure: the undo goes on to b and a, which are empty.
TEST_F(ExecutorTest, FolderUndoPassesOverALevelAlreadyRemoved) {
  auto made = run(da::Folder{"~/a/b/c"});
  ASSERT_TRUE(made.ok()) << made.error();
  fs::remove(home_ / "a/b/c");
  ASSERT_TRUE(machine::undo_last(rules_).ok());
  EXPECT_FALSE(fs::exists(home_ / "a"));
}

}  // namespace
}  // namespace velorin

namespace velorin {
namespace {

// Drops the journal's last line, as a kill right before it or a failed append leaves it.
void drop_last_line() {
  // Removes the final newline first, so that the search finds the one before the last line:
  // "A\nB\n" becomes "A\nB", then "A\n". With a single line nothing is found and the journal ends
  // up empty.
  std::string text = test::read_file(machine::journal_path());
  // ASSERT in a helper leaves the helper and not the test that called it.
  ASSERT_FALSE(text.empty());
  text.pop_back();
  const auto feed = text.rfind('\n');
  text.erase(feed == std::string::npos ? 0 : feed + 1);
  test::write_file(machine::journal_path(), text);
}

// An undo whose reversal was made but whose last line never reached the journal: the next
// undo finds the change already reversed, records it, and the one after reaches the older
// action.
TEST_F(ExecutorTest, AnUndoWhoseLastLineWasLostStillCounts) {
  // prepare sets up the files, action is what gets undone, and reversed tells whether the old
  // state is back. It is asked after the first undo and again after the repeated one.
  struct Row {
    const char* what;
    std::function<void()> prepare;
    agent::DeskAction action;
    std::function<bool()> reversed;
  };
  const std::vector<Row> rows = {
      {"new file", [] {}, da::Write{"~/k/new.txt", "n"}, [&] { return !fs::exists(home_ / "k/new.txt"); }},
      {"move", [&] { test::write_file(home_ / "k/m.txt", "m"); }, da::Move{"~/k/m.txt", "~/k/m2.txt"},
       [&] { return fs::exists(home_ / "k/m.txt") && !fs::exists(home_ / "k/m2.txt"); }},
#ifndef _WIN32  // wine's Recycle Bin is not laid out as the system's: an item trashed there can't be listed
      {"trash", [&] { test::write_file(home_ / "k/t.txt", "t"); }, da::Trash{"~/k/t.txt"},
       [&] { return fs::exists(home_ / "k/t.txt") && test::read_file(home_ / "k/t.txt") == "t"; }},
#endif
      {"folder", [] {}, da::Folder{"~/k/f/g"}, [&] { return !fs::exists(home_ / "k/f"); }},
      {"replace", [&] { test::write_file(home_ / "k/r.txt", "old"); }, da::Write{"~/k/r.txt", "new"},
       [&] { return test::read_file(home_ / "k/r.txt") == "old"; }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    test::write_file(machine::journal_path(), "");
    // Made outside the journal, so that the undo of a row concerns its own change and not this
    // folder.
    fs::create_directories(home_ / "k");
    // The first entry in the journal, there to show at the end that the interrupted undo does not
    // block what lies before it.
    ASSERT_TRUE(run(da::Folder{"~/older"}).ok());
    row.prepare();
    const auto acted = run(row.action);
    ASSERT_TRUE(acted.ok()) << acted.error();
    // Fetched before the undo, because afterwards this entry no longer counts as undoable; its at
    // value is needed for the check of done.
    const auto entry = machine::last_undoable_entry();
    ASSERT_TRUE(entry.has_value());
    const auto first = machine::undo_last(rules_);
    ASSERT_TRUE(first.ok()) << first.error();
    ASSERT_TRUE(row.reversed());
    // Leaves the line written ahead of the reversal without the one that closes it, while the
    // files are already back.
    drop_last_line();
    // There is nothing left to reverse, yet this must succeed and leave the files as they are.
    const auto again = machine::undo_last(rules_);
    EXPECT_TRUE(again.ok()) << again.error();
    EXPECT_TRUE(row.reversed());
    // The repeated undo has to write the lost closing line; otherwise the next one would meet the
    // same entry again.
    EXPECT_EQ(machine::read_journal().back().done, entry->at);
    const auto older = machine::undo_last(rules_);
    EXPECT_TRUE(older.ok()) << older.error();
    EXPECT_FALSE(fs::exists(home_ / "older"));
    // Clears the files so that the following row starts from an empty folder.
    fs::remove_all(home_ / "k");
    fs::remove_all(home_ / "older");
  }
}

// An undo reverses only what the program made: a file the user put where a change was cut
// short, a file changed since, a moved file replaced since, and lines edited by hand leave
// everything as it is and say why.
TEST_F(ExecutorTest, AnUndoLeavesWhatTheProgramDidNotMake) {
  // Builds the expected sentence. The placeholder opens it in both languages, so its two
  // characters are replaced at position 0.
  const auto changed = [&](const char* name) {
    std::string text =
        i18n::pick("{} n'est plus ce que j'ai fait : je le laisse", "{} isn't what I made anymore: I'll leave it");
    return text.replace(0, 2, machine::display_path(home_ / name));
  };
  // Used where the record holds nothing to compare the file with. Here the placeholder stands in
  // the middle, at a different position in each language, so it is searched for.
  const auto unknown = [&](const char* name) {
    std::string text = i18n::pick("je ne peux pas vérifier que {} est bien ce que j'ai fait : je le laisse",
                                  "I can't tell whether {} is what I made: I'll leave it");
    return text.replace(text.find("{}"), 2, machine::display_path(home_ / name));
  };
  // Writes a journal line with no action behind it, as an edit by hand would.
  const auto forge = [&](machine::Undo undo) {
    machine::Entry entry = machine::new_entry("forgé", "manuel");
    entry.undo = std::move(undo);
    ASSERT_TRUE(machine::append_entry(entry).ok());
  };
  struct Row {
    const char* what;
    std::function<void()> prepare;
    const char* kept;      // the file that must stay as it is
    std::string content;   // what it holds
    // A function because it is called after prepare has run.
    std::function<std::string()> error;
  };
  const std::vector<Row> rows = {
      {"the user's file where a write was cut short",
       [&] {
         machine::Entry entry = machine::new_entry("Créer u.txt", "auto");
         {
           // No closing entry is appended after this block, so the journal ends as a kill would
           // leave it, with the line written ahead.
           machine::WriteAhead ahead(entry);
           ASSERT_TRUE(machine::execute(da::Write{"~/u.txt", "le mien"}, machine::idle_callbacks(), rules_).ok());
         }
         // The kill came before the file was made; then the user made it.
         fs::remove(home_ / "u.txt");
         test::write_file(home_ / "u.txt", "the user's");
       },
       "u.txt", "the user's", [&] { return changed("u.txt"); }},
      {"a new file changed since",
       [&] {
         ASSERT_TRUE(run(da::Write{"~/c.txt", "mine"}).ok());
         // The content differs from what was recorded when the file was written, which is how the
         // undo can tell that it is not the program's any more.
         test::write_file(home_ / "c.txt", "edited");
       },
       "c.txt", "edited", [&] { return changed("c.txt"); }},
      {"a replaced file changed since",
       [&] {
         test::write_file(home_ / "r.txt", "old");
         ASSERT_TRUE(run(da::Write{"~/r.txt", "new"}).ok());
         test::write_file(home_ / "r.txt", "edited");
       },
       "r.txt", "edited", [&] { return changed("r.txt"); }},
      {"a forged remove line", [&] { forge(ur::RemoveFile{util::path_to_utf8(home_ / "v.txt")}); }, "v.txt",
       "precious", [&] { return unknown("v.txt"); }},
      {"a forged remove line with a made-up digest",
       [&] { forge(ur::RemoveFile{util::path_to_utf8(home_ / "v.txt"), {"8", "fnv1a64:0123456789abcdef"}}); },
       "v.txt", "precious", [&] { return changed("v.txt"); }},
      {"a forged restore line with a real backup",
       [&] {
         test::write_file(home_ / "x.txt", "x");
         // Calls execute() and not run(), so this replacement stays out of the journal; it is made
         // for its backup, which the forged line then pairs with another file.
         const auto replaced = machine::execute(da::Write{"~/x.txt", "y"}, machine::idle_callbacks(), rules_);
         ASSERT_TRUE(replaced.ok());
         forge(ur::RestoreFile{util::path_to_utf8(home_ / "v.txt"), std::get<ur::RestoreFile>(**replaced).backup});
       },
       "v.txt", "precious", [&] { return unknown("v.txt"); }},
      {"a moved file replaced since",
       [&] {
         test::write_file(home_ / "a.txt", "a");
         ASSERT_TRUE(run(da::Move{"~/a.txt", "~/b.txt"}).ok());
         // Made while the moved file still exists, so it cannot take its id.
         test::write_file(home_ / "o.tmp", "other");
         // Renaming over b.txt keeps the name the undo looks for but puts a different file there.
         fs::rename(home_ / "o.tmp", home_ / "b.txt");
       },
       "b.txt", "other", [&] { return changed("b.txt"); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    test::write_file(machine::journal_path(), "");
    // Written anew for each row, as the forged lines point at it.
    test::write_file(home_ / "v.txt", "precious");
    row.prepare();
    // Taken after prepare, so it holds the row's own lines; the comparison at the end then shows
    // whether the undo added anything.
    const auto lines = test::read_file(machine::journal_path());
    EXPECT_EQ(machine::undo_from_tray(rules_),
              i18n::pick("Je n'ai pas pu annuler : ", "I couldn't undo it: ") + row.error() + ".");
    EXPECT_EQ(test::read_file(home_ / row.kept), row.content);
    EXPECT_EQ(test::read_file(machine::journal_path()), lines) << "a refused undo writes nothing";
  }
  // The last row moved a.txt away; a refused undo must not have brought anything back there.
  EXPECT_FALSE(fs::exists(home_ / "a.txt"));
}

// The check after a change fails although the change was made: the line written ahead of it
// stays open with its undo record, and the undo reverses the change.
TEST_F(ExecutorTest, AChangeWhoseCheckFailedCanStillBeUndone) {
  // Plays the system's settings, keyed by scope and name joined with a slash.
  std::map<std::string, std::string> settings{{"clavier/disposition", "azerty"}};
  // How many reads still lie about the setting; its row raises it to 1, the others leave it at 0.
  int wrong_reads = 0;
  struct Row {
    const char* what;
    std::function<void()> prepare;
    agent::DeskAction action;
    const char* looked_at;  // the path whose check is fooled once, or none
    // What the fooled check reports: the trashed file as still there, the moved file or the new
    // folder as missing.
    platform::EntryKind seen;
    std::function<bool()> changed;
    std::function<bool()> reversed;
  };
  const std::vector<Row> rows = {
#ifndef _WIN32  // as above
      {"trash", [&] { test::write_file(home_ / "t.txt", "t"); }, da::Trash{"~/t.txt"}, "t.txt",
       platform::EntryKind::file, [&] { return !fs::exists(home_ / "t.txt"); },
       [&] { return fs::exists(home_ / "t.txt") && test::read_file(home_ / "t.txt") == "t"; }},
#endif
      {"move", [&] { test::write_file(home_ / "m.txt", "m"); }, da::Move{"~/m.txt", "~/n.txt"}, "n.txt",
       platform::EntryKind::missing, [&] { return fs::exists(home_ / "n.txt"); },
       [&] { return fs::exists(home_ / "m.txt") && !fs::exists(home_ / "n.txt"); }},
      {"folder", [] {}, da::Folder{"~/d/e"}, "d/e", platform::EntryKind::missing,
       [&] { return fs::is_directory(home_ / "d/e"); }, [&] { return !fs::exists(home_ / "d"); }},
      {"setting", [&] { wrong_reads = 1; }, da::Setting{"clavier", "disposition", "qwerty"}, nullptr,
       platform::EntryKind::missing, [&] { return settings["clavier/disposition"] == "qwerty"; },
       [&] { return settings["clavier/disposition"] == "azerty"; }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    test::write_file(machine::journal_path(), "");
    row.prepare();
    machine::SystemRules rules = rules_;
    // The lie is told once, during execute(). The undo later uses the same rules and must see the
    // real state.
    int fooled = row.looked_at ? 1 : 0;
    // Normalised on both sides of the comparison, so that a different spelling of the same path
    // still matches.
    const fs::path looked_at = row.looked_at ? (home_ / row.looked_at).lexically_normal() : fs::path();
    rules.checked_kind = [&](const fs::path& path) -> util::Result<platform::EntryKind> {
      if (fooled > 0 && path.lexically_normal() == looked_at) {
        --fooled;
        return row.seen;
      }
      return platform::entry_kind_beneath(home_, path);
    };
    // Reads before the change find "azerty" stored and do not use up the count. After the write
    // stores "qwerty", one read still answers "azerty", which makes the check fail; the next tells
    // the truth.
    rules.read_setting = [&](const std::string& scope, const std::string& key) -> util::Result<std::string> {
      // The first read after the change still sees the old option.
      if (wrong_reads > 0 && settings[scope + "/" + key] != "azerty") {
        --wrong_reads;
        return std::string("azerty");
      }
      return settings[scope + "/" + key];
    };
    rules.write_setting = [&](const std::string& scope, const std::string& key, const std::string& value) {
      settings[scope + "/" + key] = value;
      return util::Status();
    };
    machine::Entry entry = machine::new_entry(row.what, "manuel");
    // A placeholder declared outside the block, so that the result outlives the WriteAhead object.
    machine::Outcome outcome = util::fail("");
    {
      machine::WriteAhead ahead(entry);
      outcome = machine::execute(row.action, machine::idle_callbacks(), rules);
      // Taken while ahead still exists: it ties the entry appended later to the line written
      // before the change.
      entry.completes = ahead.written_at();
    }
    ASSERT_FALSE(outcome.ok()) << "the check was not fooled";
    EXPECT_EQ(outcome.error().rfind(i18n::pick("vérification ratée : ", "check failed: "), 0), 0u) << outcome.error();
    // The action reported a failure, but the change is really there; without this the undo below
    // would prove nothing.
    ASSERT_TRUE(row.changed());
    // The entry is closed with the failure's text, and last_undoable_entry() must find the change
    // all the same.
    entry.result = outcome.error();
    ASSERT_TRUE(machine::append_entry(entry).ok());
    ASSERT_TRUE(machine::last_undoable_entry().has_value()) << "the change left no undo";
    const auto undone = machine::undo_last(rules);
    EXPECT_TRUE(undone.ok()) << undone.error();
    EXPECT_TRUE(row.reversed());
  }
}

}  // namespace
}  // namespace velorin
