// The Windows sentence of an opening the shell refuses: it gives the shell's numeric
// answer (2: the file was not found), for a target as for a found app. And an Open whose
// opening fails is handed to explorer.exe, which offers a program for any file.
#include <gtest/gtest.h>

#include <string>

#include "desk/win/open.h"
#include "i18n/i18n.h"
#include "machine/executor.h"
#include "support/test_support.h"
#include "util/utf.h"

namespace velorin {
namespace {

TEST(ActionTextsWin32, AnOpeningTheShellCannotDoGivesItsCode) {
  test::TempDir dir;
  const std::string absent = util::path_to_utf8(dir.path() / "absent" / "programme.exe");
  const std::string wanted = i18n::pick("ouverture impossible : Windows n'a pas pu l'ouvrir (code 2)",
                                        "couldn't open it: Windows couldn't open it (code 2)");
  const auto opened = desk::win::open_target(absent);
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error(), wanted);
  // A found app that fails to start is told in the same words, around the code text.
  EXPECT_EQ(desk::win::open_failed_text(i18n::pick("Windows n'a pas pu l'ouvrir (code 2)",
                                                   "Windows couldn't open it (code 2)")),
            wanted);
}

// A file of a type no program opens: the shell answers 31 (no association), and the
// action goes on to explorer.exe instead of failing.
TEST(ActionTextsWin32, AFailingOpenIsHandedToExplorer) {
  test::DataFolders folders;
  test::TempDir dir;
  test::ScopedEnv env;
  env.set("USERPROFILE", util::path_to_utf8(dir.path()));
  test::write_file(dir.path() / "note.velorinzz", "note");
  const auto refused = desk::win::open_target(util::path_to_utf8(dir.path() / "note.velorinzz"));
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find("(code 31)"), std::string::npos) << refused.error();

  machine::DeskCallbacks desk = machine::idle_callbacks();
  desk.open = [](const std::string& target) { return desk::win::open_target(target); };
  const auto done = machine::execute(agent::desk_action::Open{"~/note.velorinzz"}, desk, machine::system_rules());
  EXPECT_TRUE(done.ok()) << done.error();
}

}  // namespace
}  // namespace velorin
