// Links and junctions inside the home folder that lead elsewhere, made with the system's
// own calls (under wine, which makes neither, with the Unix links it shows as reparse
// points): the gate, the executor and the deny list judge the place they lead to.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "i18n/i18n.h"
#include "machine/executor.h"
#include "machine/gate.h"
#include "platform/links.h"
#include "support/links.h"
#include "support/test_support.h"
#include "util/path_parts.h"
#include "util/utf.h"

namespace velorin {
namespace {
namespace fs = std::filesystem;
namespace da = agent::desk_action;

// Builds the whole refusal expected for a path, in the language of this process. The text is the
// path as the action wrote it, with its "~", not the place the link leads to. If the message had
// no "{}", replace would throw and the test would fail.
std::string outside(const std::string& text) {
  std::string out = i18n::pick("« {} » mène hors de ton dossier personnel", "\"{}\" leads outside your home folder");
  out.replace(out.find("{}"), 2, text);
  return out;
}

// The rule is quoted as its line in the deny list has it, keyword included.
std::string denied(const std::string& rule) {
  std::string out = i18n::pick("c'est dans ta liste de refus (« {} »)", "it's on your deny list (\"{}\")");
  out.replace(out.find("{}"), 2, rule);
  return out;
}

// Gives each test a home folder and a sibling folder outside it, both under one temporary root.
// Two folder links and one file link lead from the home to the outside folder; a symlink and a
// junction lead from the Desktop to Documents/Impots, which stays inside the home.
class LinkRules : public ::testing::Test {
 protected:
  void SetUp() override {
    // The root is resolved first, because the tests compare resolved places with paths built from
    // it: a link in the temporary folder's own path would make them differ.
    root = fs::canonical(dir.path());
    home = root / "home";
    elsewhere = root / "elsewhere";
    fs::create_directories(home / "Desktop");
    fs::create_directories(home / "Documents" / "Impots");
    fs::create_directories(elsewhere / "inner");
    test::write_file(elsewhere / "secret.txt", "secret\n");
    test::write_file(home / "Desktop" / "a.txt", "a\n");
    // The paths in the actions begin with "~", so the home variable must name this folder before
    // the gate or the executor is called.
    env.set(util::home_variable(), util::path_to_utf8(home));
    // The chain stops at the first link that cannot be made, and the skip then keeps the test body
    // from running.
    if (!links.symlink(elsewhere, home / "Desktop" / "sortie") ||
        !links.junction(elsewhere, home / "Documents" / "jonction") ||
        !links.symlink(elsewhere / "secret.txt", home / "Desktop" / "secret.txt") ||
        !links.symlink(home / "Documents" / "Impots", home / "Desktop" / "raccourci") ||
        !links.junction(home / "Documents" / "Impots", home / "Desktop" / "jraccourci")) {
      GTEST_SKIP() << "links cannot be made here";
    }
    std::cout << "links made by: " << links.last_way() << "\n";
  }
  void deny(const std::string& line) { test::write_file(folders.roaming() / "refus.txt", line + "\n"); }
  // Nothing outside the home changed.
  void expect_elsewhere_untouched() {
    // The content shows an overwrite through a link; the list of names below shows a file added,
    // moved away or put in the trash.
    EXPECT_EQ(test::read_file(elsewhere / "secret.txt"), "secret\n");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(elsewhere)) names.push_back(util::path_to_utf8(entry.path().filename()));
    // A directory iterator gives its entries in no fixed order, so they are sorted before the
    // comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"inner", "secret.txt"}));
  }

  test::DataFolders folders;
  test::TempDir dir;
  test::ScopedEnv env;
  fs::path root, home, elsewhere;
  test::Links links;  // after the folders: removed before them
};

TEST_F(LinkRules, TheSeamSeesWhereEachLinkLeads) {
  struct Case {
    fs::path path;
    fs::path real;
    bool through_link, is_link;
  };
  // through_link is true as soon as a link lies on the way. is_link concerns the deepest part that
  // exists: nothing after "sortie" exists in "sortie/new/x.txt", so it stays true, whereas
  // "jonction/inner" ends on a real folder and gives false. Names that do not exist yet are
  // carried over to the target, as "new/x.txt" is.
  const std::vector<Case> cases = {
      {home / "Desktop" / "sortie", elsewhere, true, true},
      {home / "Desktop" / "sortie" / "new" / "x.txt", elsewhere / "new" / "x.txt", true, true},
      {home / "Documents" / "jonction" / "inner", elsewhere / "inner", true, false},
      {home / "Desktop" / "a.txt", home / "Desktop" / "a.txt", false, false},
      {home / "Desktop" / "new.txt", home / "Desktop" / "new.txt", false, false},
  };
  for (const auto& c : cases) {
    const auto lead = platform::where_path_leads(c.path);
    ASSERT_TRUE(lead.ok()) << util::path_to_utf8(c.path) << ": " << lead.error();
    EXPECT_EQ(util::path_components(lead->real), util::path_components(c.real)) << util::path_to_utf8(c.path);
    EXPECT_EQ(lead->through_link, c.through_link) << util::path_to_utf8(c.path);
    EXPECT_EQ(lead->is_link, c.is_link) << util::path_to_utf8(c.path);
    // Names still to be created do not make a link dangling: the folder it points to exists.
    EXPECT_FALSE(lead->dangling) << util::path_to_utf8(c.path);
  }
  // A link to a file (which wine shows as the file itself) still leads to its target.
  const auto file = platform::where_path_leads(home / "Desktop" / "secret.txt");
  ASSERT_TRUE(file.ok()) << file.error();
  EXPECT_EQ(util::path_components(file->real), util::path_components(elsewhere / "secret.txt"));
}

TEST_F(LinkRules, LinksLeadingOutsideAreRefusedByTheGateAndTheExecutor) {
  // The first text is the path the refusal must name. For a move it is the side that leads
  // outside: the destination in the first two moves, the source in the third. Trashing "jonction"
  // itself is refused as well, since the link is judged by its target.
  const std::vector<std::pair<std::string, agent::DeskAction>> cases = {
      {"~/Desktop/sortie/nouveau", da::Folder{"~/Desktop/sortie/nouveau"}},
      {"~/Documents/jonction/nouveau", da::Folder{"~/Documents/jonction/nouveau"}},
      {"~/Desktop/sortie/secret.txt", da::Write{"~/Desktop/sortie/secret.txt", "remplacé"}},
      {"~/Documents/jonction/note.txt", da::Write{"~/Documents/jonction/note.txt", "x"}},
      {"~/Desktop/secret.txt", da::Write{"~/Desktop/secret.txt", "remplacé"}},
      {"~/Desktop/sortie/a.txt", da::Move{"~/Desktop/a.txt", "~/Desktop/sortie/a.txt"}},
      {"~/Documents/jonction/a.txt", da::Move{"~/Desktop/a.txt", "~/Documents/jonction/a.txt"}},
      {"~/Documents/jonction/secret.txt", da::Move{"~/Documents/jonction/secret.txt", "~/Desktop/b.txt"}},
      {"~/Desktop/sortie/secret.txt", da::Trash{"~/Desktop/sortie/secret.txt"}},
      {"~/Documents/jonction/inner", da::Trash{"~/Documents/jonction/inner"}},
      {"~/Documents/jonction", da::Trash{"~/Documents/jonction"}},
  };
  const auto rules = machine::system_rules();
  for (const auto& [text, action] : cases) {
    const auto gated = machine::check_action(action, machine::ActionContext{});
    EXPECT_EQ(gated.error(), outside(text)) << text;
    // Called even though the gate has just refused, to show that the executor makes the same
    // judgement by itself and does not count on the gate having run.
    const auto done = machine::execute(action, machine::idle_callbacks(), rules);
    EXPECT_EQ(done.error(), outside(text)) << text;
  }
  expect_elsewhere_untouched();
  // The refused moves had this file as their source, so it must still be in its place.
  EXPECT_EQ(test::read_file(home / "Desktop" / "a.txt"), "a\n");
}

TEST_F(LinkRules, TheExecutorWritesIntoNoLinkEvenInsideTheHome) {
  // "raccourci" leads to a folder inside the home, so the refusal for leaving the home does not
  // apply and a different message is expected.
  const auto done = machine::execute(da::Write{"~/Desktop/raccourci", "x"}, machine::idle_callbacks(), machine::system_rules());
  EXPECT_EQ(done.error(), i18n::pick("c'est un lien vers un autre endroit : je n'écris pas dedans",
                                     "it's a link to somewhere else: I won't write into it"));
  // SetUp made this folder empty, so a file written through the link would show here.
  EXPECT_TRUE(fs::is_empty(home / "Documents" / "Impots"));
}

TEST_F(LinkRules, APathRuleCoversTheLinksThatLeadIntoItsFolder) {
  // The rules name the real folder while the actions name the links to it. Both keywords, "chemin"
  // and "path", are understood, and "documents/impots" matches in spite of its case. In the move,
  // the destination alone falls under the rule.
  const std::vector<std::pair<std::string, agent::DeskAction>> cases = {
      {"chemin ~/Documents/Impots", da::Write{"~/Desktop/raccourci/declaration.txt", "x"}},
      {"chemin ~/Documents/Impots", da::Folder{"~/Desktop/jraccourci/2026"}},
      {"path ~/documents/impots", da::Trash{"~/Desktop/jraccourci"}},
      {"chemin ~/Documents/Impots", da::Move{"~/Desktop/a.txt", "~/Desktop/raccourci/a.txt"}},
  };
  for (const auto& [rule, action] : cases) {
    // The rule must be on disk before the check, because check_action is given no list.
    deny(rule);
    const auto gated = machine::check_action(action, machine::ActionContext{});
    EXPECT_EQ(gated.error(), denied(rule)) << rule;
  }
  // Here the rule comes without its keyword. It covers the link to the folder itself as well as a
  // file beneath it that does not exist.
  EXPECT_TRUE(machine::path_rule_matches("~/Documents/Impots", "~/Desktop/raccourci"));
  EXPECT_TRUE(machine::path_rule_matches("~/Documents/Impots", "~/Desktop/jraccourci/x.txt"));
  EXPECT_FALSE(machine::path_rule_matches("~/Documents/Impots", "~/Desktop/a.txt"));
}

}  // namespace
}  // namespace velorin
