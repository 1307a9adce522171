// The memories file: reading, the edit rules of a turn and the tray's forget, on real files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "i18n/i18n.h"
#include "memory.h"
#include "support/test_support.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace velorin {
namespace {

using Lines = std::vector<std::string>;

// Follows the interface language, as the written file is expected to. Both variants end with a
// line feed, so tests can append the expected lines directly.
std::string header() {
  return i18n::is_french() ? "# Ce dont Velorin se souvient de toi, un souvenir par ligne.\n"
                             "# Tu peux modifier ou effacer ce que tu veux : il le relit à chaque question.\n"
                           : "# What Velorin remembers about you, one memory per line.\n"
                             "# Change or delete anything you like: it reads this again with every question.\n";
}

class Memories : public ::testing::Test {
 protected:
  // Writes the lines straight to the file with no header, bypassing the edit rules, so a test can
  // start from any content.
  void stored(const Lines& lines) {
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    test::write_file(memory::memories_path(), text);
  }
  test::DataFolders folders_;
};

TEST_F(Memories, ReadsLinesSkippingCommentsAndBlanks) {
  test::write_file(memory::memories_path(), "# en-tête\r\n  aime le thé  \r\n\n   # note à moi\nparle breton");
  EXPECT_EQ(memory::load_memories(), (Lines{"aime le thé", "parle breton"}));
  // A single byte that is not valid UTF-8 makes the load return nothing, the same result as for a
  // missing file below.
  test::write_file(memory::memories_path(), std::string("bad \xff byte\n"));
  EXPECT_TRUE(memory::load_memories().empty());
  std::filesystem::remove(memory::memories_path());
  EXPECT_TRUE(memory::load_memories().empty());
}

// One edit and its outcome: the file's lines before, what the turn asks to keep and forget, then
// the facts reported as kept, the number reported as removed, and the lines left in the file.
struct EditCase {
  const char* name;
  Lines before;
  std::string question;
  bool screenshot;
  Lines keep, forget;
  Lines kept;
  std::size_t removed;
  Lines after;
};

// Takes WithParamInterface rather than TestWithParam, because Memories already derives from
// ::testing::Test and a second copy of that base would be ambiguous.
class MemoryEdits : public Memories, public ::testing::WithParamInterface<EditCase> {};

TEST_P(MemoryEdits, FollowTheRules) {
  const auto& c = GetParam();
  stored(c.before);
  // The report and the file are checked separately below, so an edit that announces one thing and
  // stores another fails.
  const auto edits = memory::edit_memories(c.question, c.screenshot, c.keep, c.forget);
  EXPECT_EQ(edits.kept, c.kept);
  EXPECT_EQ(edits.removed, c.removed);
  EXPECT_EQ(memory::load_memories(), c.after);
}

const std::string k250(250, 'x');

// Matching ignores case and accents, so "THÉ" removes "Aime le thé" and "X" repeats the "x" kept
// just before it. Forgetting runs first: "chats" removes nothing, as "aime les chats" is not
// stored yet. Eight digits in a date are refused, two digits in a sentence are not. With a
// screenshot, neither keep nor forget takes effect unless the user's own question asks for it, as
// "Retiens que" does. The last argument turns each name into part of a test name, so names must be
// unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Rules, MemoryEdits,
    ::testing::Values(
        EditCase{"ForgetFoldsAccents", {"Aime le thé", "parle breton"}, "q", false, {}, {"THÉ"}, {}, 1, {"parle breton"}},
        // Nothing after the colon names no memory.
        EditCase{"EmptyForgetForgetsNothing", {"a", "b"}, "q", false, {}, {""}, {}, 0, {"a", "b"}},
        EditCase{"ForgetBeforeKeep", {"aime les chiens"}, "q", false, {"aime les chats"}, {"chats"},
                 {"aime les chats"}, 0, {"aime les chiens", "aime les chats"}},
        EditCase{"SensitiveRefused", {}, "q", false, {"est libanais", "son mot de passe est x"}, {}, {}, 0, {}},
        EditCase{"TooManyDigitsRefused", {}, "q", false, {"né le 12/03/1990", "a 2 chats et 3 chiens"}, {},
                 {"a 2 chats et 3 chiens"}, 0, {"a 2 chats et 3 chiens"}},
        EditCase{"DuplicateSkipped", {"aime le the"}, "q", false, {"Aime le Thé", "x", "X", ""}, {}, {"x"}, 0,
                 {"aime le the", "x"}},
        EditCase{"CutTo200", {}, "q", false, {k250}, {}, {std::string(200, 'x')}, 0, {std::string(200, 'x')}},
        EditCase{"ScreenshotWithoutRequest", {"a"}, "c'est quoi ce bouton ?", true, {"aime le bleu"}, {"a"}, {}, 0,
                 {"a"}},
        EditCase{"ScreenshotWithRequest", {}, "Retiens que j'aime le bleu", true, {"aime le bleu"}, {}, {"aime le bleu"},
                 0, {"aime le bleu"}},
        EditCase{"FactOverTwoLinesStaysOne", {}, "q", false, {"aime\nle bleu"}, {}, {"aime le bleu"}, 0,
                 {"aime le bleu"}}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

TEST_F(Memories, KeepsTheLastForty) {
  Lines forty;
  for (int i = 0; i < 40; ++i) forty.push_back("fait " + std::string(1, static_cast<char>('a' + i % 26)) + std::to_string(i));
  stored(forty);
  const auto edits = memory::edit_memories("q", false, {"nouveau"}, {});
  ASSERT_EQ(edits.kept, Lines{"nouveau"});
  const auto after = memory::load_memories();
  ASSERT_EQ(after.size(), 40u);
  // The file was full with forty facts, so the new one pushes out the oldest, forty[0], and
  // forty[1] becomes the first.
  EXPECT_EQ(after.front(), forty[1]);
  EXPECT_EQ(after.back(), "nouveau");
}

TEST_F(Memories, RewriteKeepsTheUsersCommentsUnderTheHeader) {
  test::write_file(memory::memories_path(),
                   "# What Velorin remembers about you, one memory per line.\n# mes notes à moi\nparle breton\n");
  ASSERT_EQ(memory::edit_memories("q", false, {"aime le thé"}, {}).kept.size(), 1u);
  // The old file held only the first line of the English header. The rewrite puts the full header
  // in its place, without repeating that line, and keeps the user's own comment ahead of the
  // facts.
  EXPECT_EQ(test::read_file(memory::memories_path()), header() + "# mes notes à moi\nparle breton\naime le thé\n");
#ifndef _WIN32
  struct stat st {};
  ASSERT_EQ(::stat(memory::memories_path().c_str(), &st), 0);
  // The mask drops the file type bits. Memories are personal, so only the owner may read or write
  // the file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
#endif
  // Forgetting everything removes the facts but not the comments the user wrote.
  ASSERT_TRUE(memory::forget_all());
  EXPECT_EQ(test::read_file(memory::memories_path()), header() + "# mes notes à moi\n");
}

TEST_F(Memories, AWriteThatFailsAnnouncesNothing) {
  // The file's place is taken by a folder: the rename cannot replace it.
  std::filesystem::create_directories(memory::memories_path() / "occupied");
  // The fact itself passes the rules, so an empty report can only come from the failed write.
  const auto edits = memory::edit_memories("q", false, {"aime le bleu"}, {});
  EXPECT_TRUE(edits.kept.empty());
  EXPECT_EQ(edits.removed, 0u);
}

TEST_F(Memories, EnsureFileWritesTheHeaderOnce) {
  ASSERT_TRUE(memory::ensure_file());
  EXPECT_EQ(test::read_file(memory::memories_path()), header());
  // Replaces the file with one that has no header, to show that ensure_file leaves an existing
  // file's facts alone.
  stored({"a"});
  ASSERT_TRUE(memory::ensure_file());
  EXPECT_EQ(memory::load_memories(), Lines{"a"});
}

TEST_F(Memories, ForgetFromTheTrayAndTurnsNeverLoseAChange) {
  // Turns keep facts while the tray forgets everything: whatever the order, the file
  // ends with exactly the facts kept after the last forget, and never a torn mix.
  std::thread turns([] {
    for (int i = 0; i < 50; ++i) (void)memory::edit_memories("q", false, {"fait " + std::to_string(i)}, {});
  });
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(memory::forget_all());
  turns.join();
  const auto after = memory::load_memories();
  ASSERT_LE(after.size(), 40u);
  // The number starts after the five characters of "fait ". Strictly rising numbers rule out a
  // duplicate, an older fact coming back after a later one, and a torn line.
  for (std::size_t i = 1; i < after.size(); ++i)
    EXPECT_LT(std::stoi(after[i - 1].substr(5)), std::stoi(after[i].substr(5)));
  // The file is empty when the last forget ran after the last keep. Otherwise the final fact must
  // be number 49, as the turns write in order.
  if (!after.empty()) {
    EXPECT_EQ(after.back(), "fait 49");
  }
}

}  // namespace
}  // namespace velorin
