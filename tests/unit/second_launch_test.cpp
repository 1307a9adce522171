// What a later launch of the program may ask of the running one: only "--menu", spelled
// so, after the program's own name; everything else is logged and ignored.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/run.h"
#include "support/test_support.h"

namespace velorin {
namespace {

std::size_t count(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

TEST(SecondLaunch, OnlyTheMenuArgumentIsHeard) {
  const struct {
    std::vector<std::string> args;
    bool menu;
  } cases[] = {
      {{"velorin"}, false},
      {{}, false},
      {{"velorin", "--menu"}, true},
      {{"/opt/velorin/velorin", "--ignored", "--menu"}, true},
      {{"--menu"}, false},  // the program's own name, whatever it is
      {{"velorin", "--MENU"}, false},
      {{"velorin", "--menu=1"}, false},
      {{"velorin", " --menu"}, false},
      {{"velorin", "-menu"}, false},
      {{"velorin", "menu"}, false},
      {{"velorin", std::string("--menu\0x", 8)}, false},
      {{"velorin", "--menu\n"}, false},
  };
  for (const auto& c : cases) {
    test::DataFolders folders;
    lib::on_second_instance(c.args, "/");
    const std::string log = test::read_file(folders.local() / "state" / "velorin.log");
    const std::string what = c.args.size() > 1 ? c.args[1] : "(none)";
    EXPECT_EQ(count(log, "INFO second lancement : le menu s'ouvre sous la souris\n"), c.menu ? 1u : 0u) << what;
    EXPECT_EQ(count(log, "INFO second lancement ignoré : Velorin tourne déjà\n"), c.menu ? 0u : 1u) << what;
    // No tray was built in this process: said in the log, nothing else happens.
    EXPECT_EQ(count(log, "WARN menu impossible à ouvrir : no tray\n"), c.menu ? 1u : 0u) << what;
  }
}

}  // namespace
}  // namespace velorin
