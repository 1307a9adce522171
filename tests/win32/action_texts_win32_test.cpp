// The Windows sentence of an opening the shell refuses: it gives the shell's numeric
// answer (2: the file was not found).
#include <gtest/gtest.h>

#include <string>

#include "desk/win/open.h"
#include "i18n/i18n.h"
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
}

}  // namespace
}  // namespace velorin
