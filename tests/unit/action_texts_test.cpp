// What the bubble says when a desktop action fails, in the user's language: each row runs
// the action on a temporary home and compares the whole sentence.
#include <gtest/gtest.h>

#include <cstdlib>
#ifndef _WIN32
#include <sys/stat.h>
#endif
#include <functional>
#include <string>

#include "i18n/i18n.h"
#include "desk/win/open.h"
#include "machine/executor.h"
#include "machine/helpers.h"
#include "machine/journal.h"
#include "platform/file_moves.h"
#include "platform/journal_file.h"
#include "platform/shell.h"
#include "support/test_support.h"
#include "util/utf.h"
#ifndef _WIN32
#include <glib.h>

#include "linux/small_disk.h"
#endif

namespace velorin {
namespace {

namespace fs = std::filesystem;
namespace da = agent::desk_action;

#ifdef _WIN32
constexpr const char* kSystem = "Windows";
#else
constexpr const char* kSystem = "Linux";
#endif

struct Home {
  test::DataFolders folders;
  test::ScopedEnv env;
  fs::path home;
  machine::SystemRules rules;
  Home() {
    home = fs::weakly_canonical(folders.root()) / "home";
    fs::create_directories(home);
    env.set("HOME", util::path_to_utf8(home));
    env.set("USERPROFILE", util::path_to_utf8(home));
    // "~/" is the home; an absolute path passes as it is (the rows that use one made it).
    rules.guard_write_path = [this](const std::string& text) -> util::Result<fs::path> {
      if (text.rfind("~/", 0) == 0) return (home / util::path_from_utf8(text.substr(2))).lexically_normal();
      return util::path_from_utf8(text);
    };
  }
};

struct Row {
  const char* what;
  std::function<agent::DeskAction(Home&)> prepare;
  std::string french;
  std::string english;
  bool prefix_only = false;  // the system's own words follow
};

TEST(ActionTexts, EachFailureSaysWhatHappenedInTheUsersLanguage) {
  const std::string command_fr = std::string("je ne lance pas encore de commandes sous ") + kSystem;
  const std::string command_en = std::string("I can't run commands on ") + kSystem + " yet";
  // The system's own words when a folder cannot be made where a file stands.
  const std::string no_folder = [] {
    test::TempDir dir;
    test::write_file(dir.path() / "state", "");
    return platform::make_private_dirs(dir.path() / "state" / "undo").error();
  }();
  const Row rows[] = {
      {"a command", [](Home&) -> agent::DeskAction { return da::Command{"ls"}; }, command_fr, command_en},
      {"an app that is not installed",
       [](Home& h) -> agent::DeskAction {
         h.rules.find_app = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
         return da::Open{"Calculette Magique"};
       },
       "je ne trouve pas l'application « Calculette Magique »", "I can't find the app \"Calculette Magique\""},
      {"a path that does not exist", [](Home&) -> agent::DeskAction { return da::Open{"~/nulle-part"}; },
       "~/nulle-part n'existe pas", "~/nulle-part doesn't exist"},
      {"a setting that stays as it was",
       [](Home& h) -> agent::DeskAction {
         h.rules.read_setting = [](const std::string&, const std::string&) -> util::Result<std::string> {
           return std::string("clair");
         };
         h.rules.write_setting = [](const std::string&, const std::string&, const std::string&) { return util::Status(); };
         return da::Setting{"windows", "theme", "sombre"};
       },
       "vérification ratée : le réglage n'a pas changé", "check failed: the setting didn't change"},
      {"a setting this desktop does not have",
       [](Home& h) -> agent::DeskAction {
         h.rules.read_setting = [](const std::string&, const std::string&) -> util::Result<std::string> {
           return util::fail(i18n::pick("le réglage theme n'existe pas sur ce bureau",
                                        "the setting theme doesn't exist on this desktop"),
                             util::ErrorKind::not_found);
         };
         return da::Setting{"windows", "theme", "sombre"};
       },
       "le réglage theme n'existe pas sur ce bureau", "the setting theme doesn't exist on this desktop"},
      {"a file that takes the name of the destination",
       [](Home& h) -> agent::DeskAction {
         test::write_file(h.home / "a.txt", "a");
         test::write_file(h.home / "b.txt", "b");
         return da::Move{"~/a.txt", "~/b.txt"};
       },
       "~/b.txt existe déjà", "~/b.txt already exists"},
      {"a file name longer than any file system takes",
       [](Home&) -> agent::DeskAction { return da::Write{"~/" + std::string(300, 'n') + ".txt", "texte"}; },
       "écriture impossible : ", "couldn't write: ", true},
      {"a file that is not there goes to no trash",
       [](Home&) -> agent::DeskAction { return da::Trash{"~/absent.txt"}; }, "corbeille impossible : ",
       "couldn't move it to the Recycle Bin: ", true},
      {"an undo folder that cannot be made gives the system's words alone",
       [](Home& h) -> agent::DeskAction {
         test::write_file(h.home / "a.txt", "a");
         fs::remove_all(h.folders.local() / "state");
         test::write_file(h.folders.local() / "state", "");
         return da::Write{"~/a.txt", "b"};
       },
       no_folder, no_folder},
      {"a write over a folder is refused before anything is copied",
       [](Home& h) -> agent::DeskAction {
         fs::create_directories(h.home / "notes");
         return da::Write{"~/notes", "texte"};
       },
       "~/notes est un dossier", "~/notes is a folder"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    Home home;
    const auto action = row.prepare(home);
    const auto outcome = machine::execute(action, machine::idle_callbacks(), home.rules);
    ASSERT_FALSE(outcome.ok());
    const std::string& wanted = i18n::pick(row.french, row.english);
    if (row.prefix_only) {
      EXPECT_EQ(outcome.error().substr(0, wanted.size()), wanted) << outcome.error();
      EXPECT_GT(outcome.error().size(), wanted.size());
    } else {
      EXPECT_EQ(outcome.error(), wanted);
    }
  }
}

// The tray's undo says what stopped it, with the reason inside its sentence.
TEST(ActionTexts, AnUndoThatCannotBeDoneSaysWhy) {
  Home home;
  test::write_file(home.home / "a.txt", "a");
  ASSERT_TRUE(machine::execute(da::Move{"~/a.txt", "~/b.txt"}, machine::idle_callbacks(), home.rules).ok());
  machine::Entry entry = machine::new_entry("déplacé a.txt", "manuel");
  entry.undo = machine::undo_record::MoveBack{util::path_to_utf8(home.home / "b.txt"),
                                              util::path_to_utf8(home.home / "a.txt")};
  ASSERT_TRUE(machine::append_entry(entry).ok());
  test::write_file(home.home / "a.txt", "nouveau");  // a new file took the old name meanwhile
  EXPECT_EQ(machine::undo_from_tray(home.rules),
            i18n::pick("Je n'ai pas pu annuler : ~/a.txt existe de nouveau : je n'écrase rien.",
                       "I couldn't undo it: ~/a.txt exists again: I won't overwrite anything."));
  EXPECT_EQ(test::read_file(home.home / "a.txt"), "nouveau");
}

#ifndef _WIN32
// Where no trash can be made (its folder's name is taken by a file), trashing fails with
// the system's words and the item stays where it was: it is never deleted in its place.
TEST(ActionTexts, ATrashThatCannotTakeTheItemLeavesItWhereItWas) {
  Home home;
  home.env.set("XDG_DATA_HOME", util::path_to_utf8(home.home / ".local" / "share"));
  if (fs::path(g_get_user_data_dir()) != home.home / ".local" / "share")
    GTEST_SKIP() << "GLib already read another data folder in this process";
  test::write_file(home.home / ".local" / "share" / "Trash", "pas un dossier");
  test::write_file(home.home / "a.txt", "a");
  const auto outcome = machine::execute(da::Trash{"~/a.txt"}, machine::idle_callbacks(), home.rules);
  ASSERT_FALSE(outcome.ok());
  const std::string wanted = i18n::pick("corbeille impossible : ", "couldn't move it to the Recycle Bin: ");
  EXPECT_EQ(outcome.error().substr(0, wanted.size()), wanted) << outcome.error();
  EXPECT_EQ(test::read_file(home.home / "a.txt"), "a");
  // The desktop's own trash call, for items outside the home, holds the same way.
  EXPECT_FALSE(platform::move_to_trash(home.home / "a.txt").ok());
  EXPECT_EQ(test::read_file(home.home / "a.txt"), "a");
}

// A move to another file system: a file is copied then removed; a folder is refused with
// its own sentence. The other file system is a small one mounted inside the home.
TEST(ActionTexts, AFolderIsNotMovedToAnotherDrive) {
  Home home;
  fs::create_directories(home.home / "autre");
  const test::SmallDisk disk(home.home / "autre", "1m");
  if (!disk.mounted()) GTEST_SKIP() << "mounting a small file system needs root";
  fs::create_directories(home.home / "dossier");
  test::write_file(home.home / "dossier" / "a.txt", "a");
  test::write_file(home.home / "b.txt", "b");
  const auto folder =
      machine::execute(da::Move{"~/dossier", "~/autre/dossier"}, machine::idle_callbacks(), home.rules);
  const auto file = machine::execute(da::Move{"~/b.txt", "~/autre/b.txt"}, machine::idle_callbacks(), home.rules);
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error(), i18n::pick("déplacer un dossier vers un autre disque n'est pas encore possible",
                                       "moving a folder to another drive isn't possible yet"));
  EXPECT_TRUE(fs::exists(home.home / "dossier" / "a.txt"));
  EXPECT_FALSE(fs::exists(home.home / "autre" / "dossier"));
  ASSERT_TRUE(file.ok()) << file.error();
  EXPECT_EQ(test::read_file(home.home / "autre" / "b.txt"), "b");
  EXPECT_FALSE(fs::exists(home.home / "b.txt"));
}
#endif

// The shell of Windows answers a refused opening with a number alone: the words around it
// are the program's, in the user's language; any other system's words are kept as they are,
// never read as a pattern.
TEST(ActionTexts, ARefusedOpeningIsToldFromItsFacts) {
  struct Opening {
    util::Error failure;
    const char* french;
    const char* english;
  };
  const std::string shell(platform::kShellOpenCall);
  const Opening rows[] = {
      {util::fail_call(shell, 2, "ShellExecuteW a répondu 2"), "Windows n'a pas pu l'ouvrir (code 2)",
       "Windows couldn't open it (code 2)"},
      {util::fail_call(shell, 31, "{}"), "Windows n'a pas pu l'ouvrir (code 31)", "Windows couldn't open it (code 31)"},
      {util::fail_call("g_app_info_launch_default_for_uri", 1, "Operation not supported {}"),
       "Operation not supported {}", "Operation not supported {}"},
      {util::fail("no application named \"x\""), "no application named \"x\"", "no application named \"x\""},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(desk::win::opening_words(row.failure), i18n::pick(row.french, row.english)) << row.failure.text;
    EXPECT_EQ(desk::win::open_failed_text(desk::win::opening_words(row.failure)),
              std::string(i18n::pick("ouverture impossible : ", "couldn't open it: ")) +
                  i18n::pick(row.french, row.english));
  }
}

}  // namespace
}  // namespace velorin
