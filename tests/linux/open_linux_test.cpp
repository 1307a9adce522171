// Opening a file for the user from the tray: when no program opens it, the user hears
// so, in the bubble, with where the file is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "i18n/i18n.h"
#include "machine/open.h"
#include "support/test_support.h"
#include "util/utf.h"

namespace velorin {
namespace {

TEST(OpenFileLinux, WhenNoProgramOpensTheFileTheBubbleSaysSoAndWhere) {
  test::DataFolders folders;
  test::TempDir dir;
  test::ScopedEnv env;
  // A desktop that knows no program at all: no application entries anywhere.
  env.set("XDG_DATA_HOME", util::path_to_utf8(dir.path() / "data"));
  env.set("XDG_DATA_DIRS", util::path_to_utf8(dir.path() / "none"));
  env.set("XDG_CONFIG_HOME", util::path_to_utf8(dir.path() / "config"));
  env.set("XDG_CONFIG_DIRS", util::path_to_utf8(dir.path() / "none"));
  const std::string existing = util::path_to_utf8(dir.path() / "actions.jsonl");
  test::write_file(dir.path() / "actions.jsonl", "{}\n");
  const std::string missing = util::path_to_utf8(dir.path() / "absent" / "souvenirs.txt");

  for (const std::string& path : {existing, missing}) {
    std::vector<std::string> said;
    util::Installed<machine::OpenServices> fake(machine::open_services(),
                                                {[&said](const std::string& text) { said.push_back(text); }});
    machine::open_path_logged(path);
    ASSERT_EQ(said.size(), 1u) << path;
    EXPECT_EQ(said[0], machine::cannot_open_text(path, i18n::is_french()));
  }
  EXPECT_NE(test::read_file(folders.local() / "state" / "velorin.log").find("ERROR ouverture impossible : "),
            std::string::npos);
}

TEST(OpenFileLinux, TheMessageIsInTheUsersLanguage) {
  EXPECT_EQ(machine::cannot_open_text("/x", false), "No program could open this file. It is here: /x");
  EXPECT_EQ(machine::cannot_open_text("/x", true), "Aucun programme n'a pu ouvrir ce fichier. Il est ici : /x");
}

}  // namespace
}  // namespace velorin
