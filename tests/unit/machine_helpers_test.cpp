// The small helpers of the desktop actions: folding, trimming, path display, clock.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "machine/helpers.h"
#include "machine/journal.h"
#include "support/test_support.h"
#include "sys/windows/paths.h"
#include "util/path_parts.h"
#include "util/fold.h"
#include "util/unicode.h"
#include "util/utf.h"

namespace velorin {
namespace {

// Lower-casing reaches every script in the table, but only some accents are stripped: à, â, ä, ç,
// è, é, ê, ë, î, ï, ô, ö, ù, û and ü lose theirs, while ñ, á, ì, í, ò, ó, ú and ÿ keep them and æ
// and œ stay whole. So "Noël" matches "noel", but "ñ" does not match "n".
TEST(MachineHelpers, FoldForCompare) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Élève", "eleve"},
      {"Noël", "noel"},
      {"ÀÂÄ ÇÈÉÊË ÎÏ ÔÖ ÙÛÜ", "aaa ceeee ii oo uuu"},
      {"ñ á ì í ò ó ú ÿ æ œ", "ñ á ì í ò ó ú ÿ æ œ"},
      {"ΑΒΓ Ñ Ж", "αβγ ñ ж"},
      {"\xC4\xB0stanbul", "i\xCC\x87stanbul"},  // İ lower-cases to two characters
      {"Bloc-Notes", "bloc-notes"},
  };
  for (const auto& [text, folded] : cases) EXPECT_EQ(machine::fold_for_compare(text), folded) << text;
}

// Every copy of the character goes from both ends and none from the middle: "'''aujourd'hui''"
// loses three in front and two behind but keeps its inner apostrophe. Text made of nothing else
// becomes empty.
TEST(MachineHelpers, TrimCharOnlyAtTheEnds) {
  EXPECT_EQ(machine::trim_char("'clair'", U'\''), "clair");
  EXPECT_EQ(machine::trim_char("'''aujourd'hui''", U'\''), "aujourd'hui");
  EXPECT_EQ(machine::trim_char("''", U'\''), "");
  // The character is a whole code point. « and » share their first UTF-8 byte, so trimming byte by
  // byte could damage the closing mark, which has to survive here.
  EXPECT_EQ(machine::trim_char("«x»", U'«'), "x»");
}

TEST(MachineHelpers, DisplayPathUnderTheHome) {
  struct Case {
    std::optional<std::string> home;
    std::string path;
    std::string shown;
  };
#ifdef _WIN32
  // Only the home and the separators right after it are replaced, by "~/"; the rest keeps its mix
  // of slashes and backslashes. The home must end at a separator, so "C:\Users\anastasia" is not
  // under "C:\Users\ana" although the text begins the same.
  const std::vector<Case> cases = {
      {"C:\\Users\\ana", "C:\\Users\\ana\\Documents\\a.txt", "~/Documents\\a.txt"},
      {"C:\\Users\\ana", "C:\\Users\\ana\\Documents/Factures", "~/Documents/Factures"},
      {"C:\\Users\\ana", "C:\\Users\\ana/Documents\\Factures/2026", "~/Documents\\Factures/2026"},
      {"C:\\Users\\ana\\", "C:\\Users\\ana\\\\Documents", "~/Documents"},
      {"C:\\Users\\ana", "C:\\Users\\ana", "~/"},
      {"C:\\Users\\ana", "C:\\Users\\anastasia\\a.txt", "C:\\Users\\anastasia\\a.txt"},
      {"C:\\Users\\ana", "C:\\Data\\a.txt", "C:\\Data\\a.txt"},
      {"", "C:\\Users\\ana\\a.txt", "C:\\Users\\ana\\a.txt"},
      {std::nullopt, "C:\\Users\\ana\\a.txt", "C:\\Users\\ana\\a.txt"},
  };
#else
  // Case counts in these rows: "/home/Ana" is another folder than "/home/ana" and is shown in
  // full. An absent home and an empty one both leave the path unshortened.
  const std::vector<Case> cases = {
      {"/home/ana", "/home/ana/Documents/a.txt", "~/Documents/a.txt"},
      {"/home/ana/", "/home/ana/Documents", "~/Documents"},
      {"/home/ana", "/home/anastasia/a.txt", "/home/anastasia/a.txt"},
      {"/home/ana", "/home/Ana/a.txt", "/home/Ana/a.txt"},
      {"/home/ana", "/data/a.txt", "/data/a.txt"},
      {"", "/home/ana/a.txt", "/home/ana/a.txt"},
      {std::nullopt, "/home/ana/a.txt", "/home/ana/a.txt"},
  };
#endif
  for (const auto& c : cases) {
    test::ScopedEnv env;
    // Neither call below is handed a home, so the variable has to be set before both of them.
    env.set(util::home_variable(), c.home);
    EXPECT_EQ(machine::home_dir(), util::path_from_utf8(c.home.value_or("")));
    EXPECT_EQ(machine::display_path(util::path_from_utf8(c.path)), c.shown) << c.path;
  }
}

// A journal line says when its action was done, on the system's own calendar clock, so
// that the user reading the journal, and whatever sorts or expires its lines, sees the
// real moment.
TEST(MachineHelpers, AJournalLineCarriesTheMomentItWasWritten) {
  test::DataFolders folders;
  // Both bounds are cut to whole milliseconds, which is why the checks below accept equality: the
  // entry and the two readings can all fall in the same millisecond.
  const auto wall_ms = [] {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
  };
  // Read before the entry is built, with its counterpart read after the append, so the test holds
  // whether the time is stamped by new_entry or by append_entry.
  const std::uint64_t before = wall_ms();
  machine::Entry entry = machine::new_entry("dossier « Factures » créé", "manuel");
  ASSERT_TRUE(machine::append_entry(entry).ok());
  const std::uint64_t after = wall_ms();
  const auto entries = machine::read_journal();
  // Stops the test here when the journal is empty, because entries[0] would then be out of range.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_GE(entries[0].at, before);
  EXPECT_LE(entries[0].at, after);
}

TEST(UnicodeHelpers, ClassesAndWhiteSpace) {
  // Beyond plain letters and digits, this covers a letter without case (中), an Arabic-Indic digit
  // (٣) and a Roman numeral that is a single character (Ⅷ).
  for (const char32_t c : {U'a', U'Z', U'7', U'é', U'ß', U'Ж', U'中', U'٣', U'Ⅷ'}) {
    EXPECT_TRUE(util::is_alphanumeric(c)) << static_cast<unsigned>(c);
  }
  for (const char32_t c : {U' ', U'-', U'_', U'.', U'\'', U'«', U'€', U'\u00A0'}) {
    EXPECT_FALSE(util::is_alphanumeric(c)) << static_cast<unsigned>(c);
  }
  // A run of mixed white space becomes one plain space, and runs at the ends vanish. The no-break
  // space and the ideographic space U+3000 count as white space too.
  EXPECT_EQ(util::collapse_white_space("  a \t\n b\u00A0\u3000c  "), "a b c");
  // The invalid byte becomes one U+FFFD and the "b" after it survives. The literal is split
  // because "\xFFb" would be read as a single, longer hex escape.
  EXPECT_EQ(util::decode_utf8("a\xFF" "b"), std::u32string(U"a\uFFFDb"));
}

}  // namespace
}  // namespace velorin

namespace velorin {
namespace {

// A path that an action names is shown with the rest exactly as the model wrote it, in
// questions, done texts, refusals and journal lines alike.
TEST(MachineHelpers, DisplayKeepsTheSeparatorsAsWritten) {
  test::TempDir dir;
  test::ScopedEnv env;
  env.set(util::home_variable(), util::path_to_utf8(dir.path()));
  struct Case {
    std::string text, shown;
  };
  // Each text goes through resolve_home_path and back through display_path. Only the doubled slash
  // right after the tilde is reduced to one.
  std::vector<Case> cases = {
      {"~/Documents/Factures", "~/Documents/Factures"},
      {"~/Documents/Factures/2026/mars.txt", "~/Documents/Factures/2026/mars.txt"},
      {"~//Documents/a.txt", "~/Documents/a.txt"},
      {"~/Bureau/notes été.txt", "~/Bureau/notes été.txt"},
  };
#ifdef _WIN32
  // These rows are for Windows alone, since elsewhere a backslash is an ordinary character in a
  // file name.
  cases.push_back({"~/Documents\\Factures", "~/Documents\\Factures"});
  cases.push_back({"~/Documents\\Factures/2026", "~/Documents\\Factures/2026"});
#endif
  for (const auto& c : cases) {
    const auto resolved = sys::windows::resolve_home_path(c.text);
    ASSERT_TRUE(resolved.ok()) << c.text << ": " << resolved.error();
    EXPECT_EQ(machine::display_path(*resolved), c.shown) << c.text;
  }
}

}  // namespace
}  // namespace velorin
