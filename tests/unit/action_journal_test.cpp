// The action journal: the line format, reading past bad lines, unique entries and which
// entry an undo takes.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <thread>

#include "machine/journal.h"
#include "support/test_support.h"

namespace velorin {
namespace {

using machine::Entry;
namespace ur = machine::undo_record;

// Comparing whole lines as text catches a reordered key or a changed escape that would still
// parse. The fixed keys come first, and an optional field left as nullopt adds no key at all.
TEST(ActionJournal, LinesKeepTheirKeyOrderAndEscaping) {
  // Entry is filled by position: at, action, approval, result, undo, done, completes, undoing.
  // Inserting a field in the middle of the struct would shift the values in these tests. The path
  // here holds single backslashes, which the line must double, while accents and guillemets stay
  // as plain UTF-8.
  Entry move{1700000000123, "déplacé « a »", "manuel", "ok", ur::MoveBack{"C:\\b\\a.txt", "C:\\a.txt"}, std::nullopt};
  EXPECT_EQ(*machine::entry_line(move),
            R"({"at":1700000000123,"action":"déplacé « a »","approval":"manuel","result":"ok",)"
            R"("undo":{"type":"move_back","from":"C:\\b\\a.txt","to":"C:\\a.txt"}})");
  Entry undo{5, "annulation", "manuel", "ok", std::nullopt, 4};
  EXPECT_EQ(*machine::entry_line(undo), R"({"at":5,"action":"annulation","approval":"manuel","result":"ok","done":4})");
  // The byte 0xFF never occurs in UTF-8, so no line can be made and the caller gets an empty
  // optional instead of altered text.
  Entry bad{1, std::string("\xff"), "manuel", "ok", std::nullopt, std::nullopt};
  EXPECT_FALSE(machine::entry_line(bad).has_value());
  // Every record survives a round trip.
  for (const machine::Undo& u : std::vector<machine::Undo>{
           ur::RemoveDir{"/h/a", "/h/a/b"}, ur::RemoveFile{"/h/f"}, ur::RestoreFile{"/h/f", "/u/1-f"},
           ur::MoveBack{"/h/b", "/h/a"}, ur::Untrash{"/h/t"}, ur::SetBack{"s", "k", "v"},
           ur::RemoveFile{"/h/f", {"3", "fnv1a64:00ff"}}, ur::RestoreFile{"/h/f", "/u/1-f", {"3", "fnv1a64:00ff"}},
           ur::MoveBack{"/h/b", "/h/a", "2049:77"}, ur::Untrash{"/h/t", "2049:78"}}) {
    Entry e{7, "x", "auto", "ok", u, std::nullopt};
    // Equality covers the whole entry, so a value dropped by either the writer or the parser fails
    // here. A refused line fails too, since an empty optional never equals an entry.
    EXPECT_EQ(machine::parse_entry(*machine::entry_line(e)), e);
  }
  // What identifies the result follows the variant's own fields; an undo begun names its entry.
  Entry written{8, "écrit", "auto", "ok", ur::RestoreFile{"/h/f", "/u/1-f", {"3", "fnv1a64:00ff"}}, std::nullopt};
  EXPECT_EQ(*machine::entry_line(written),
            R"({"at":8,"action":"écrit","approval":"auto","result":"ok","undo":{"type":"restore_file","path":"/h/f",)"
            R"("backup":"/u/1-f","size":"3","digest":"fnv1a64:00ff"}})");
  // The three nullopt values skip undo, done and completes, so that 8 lands in undoing.
  Entry begun{9, "annulation", "manuel", "en cours", std::nullopt, std::nullopt, std::nullopt, 8};
  EXPECT_EQ(*machine::entry_line(begun),
            R"({"at":9,"action":"annulation","approval":"manuel","result":"en cours","undoing":8})");
  EXPECT_EQ(machine::parse_entry(*machine::entry_line(begun)), begun);
}

// An undo begun (its line written before the reversal) and never closed may have made its
// reversal: the next undo of that entry goes on from where things are.
TEST(ActionJournal, AnUndoBegunAndNeverClosed) {
  // Builds a line of an undo. undoing names the entry being reversed, whereas completes names the
  // earlier line that this one closes.
  const auto entry = [](std::uint64_t at, const char* result, std::optional<std::uint64_t> undoing,
                        std::optional<std::uint64_t> completes = std::nullopt) {
    Entry e{at, "annulation", "manuel", result, std::nullopt, std::nullopt, completes, undoing};
    return e;
  };
  const Entry action{1, "écrit", "auto", "ok", ur::RemoveFile{"/x/a"}, std::nullopt};
  EXPECT_FALSE(machine::undo_begun({action}, 1));
  EXPECT_TRUE(machine::undo_begun({action, entry(2, "en cours", 1)}, 1));
  // Entry 2 is pending, but it names entry 1, so asking about 5 finds nothing.
  EXPECT_FALSE(machine::undo_begun({action, entry(2, "en cours", 1)}, 5));
  // Entry 3 closes entry 2 through completes, even though its result is a failure: closing depends
  // on the link, not on success.
  EXPECT_FALSE(machine::undo_begun({action, entry(2, "en cours", 1), entry(3, "raté", std::nullopt, 2)}, 1));
  // Naming entry 1 in undoing is not enough; the result must also still be the started one.
  EXPECT_FALSE(machine::undo_begun({action, entry(2, "ok", 1)}, 1));
  // The line written ahead is not an action of its own.
  EXPECT_EQ(machine::last_undoable_entry({action, entry(2, "en cours", 1)})->at, 1u);
}

TEST(ActionJournal, UnreadableLinesArePassedOver) {
  struct Case {
    std::string line;
    bool readable;
  };
  // Outer blanks, a null undo, an unknown key and any key order inside undo are accepted. A
  // negative at, a missing result, a type in the wrong case, a move_back without its target, a
  // second value on the line and a non-object are refused.
  const std::vector<Case> cases = {
      {R"({"at":1,"action":"a","approval":"manuel","result":"ok"})", true},
      {" \t{\"at\":1,\"action\":\"a\",\"approval\":\"manuel\",\"result\":\"ok\",\"undo\":null,\"x\":3}\t", true},
      {R"({"at":-1,"action":"a","approval":"manuel","result":"ok"})", false},
      {R"({"at":1,"action":"a","approval":"manuel"})", false},
      {R"({"at":1,"action":"a","approval":"manuel","result":"ok","undo":{"type":"Remove_dir","path":"/a"}})", false},
      {R"({"at":1,"action":"a","approval":"manuel","result":"ok","undo":{"path":"/a","type":"remove_dir"}})", true},
      {R"({"at":1,"action":"a","approval":"manuel","result":"ok","undo":{"type":"move_back","from":"/a"}})", false},
      {R"({"at":1,"action":"a","approval":"manuel","result":"ok"} {})", false},
      {R"([1])", false},
  };
  for (const auto& c : cases) EXPECT_EQ(machine::parse_entry(c.line).has_value(), c.readable) << c.line;

  // The two bad lines fail for different reasons: 0xC3 needs a continuation byte but is followed
  // by 0x28, and the other is broken JSON. Line ends mix LF and CRLF, and both must be handled.
  const std::string text = std::string(R"({"at":1,"action":"a","approval":"m","result":"ok"})") + "\n" +
                           "\xC3\x28 not utf-8\n" + "{broken\r\n" +
                           R"({"at":2,"action":"b","approval":"m","result":"ok"})" + "\r\n";
  // next_journal_entry moves pos forward itself. An empty result has to mean the end of the text,
  // not a bad line, or the loop would stop after entry 1.
  std::size_t pos = 0;
  std::vector<std::uint64_t> ats;
  while (auto e = machine::next_journal_entry(text, pos)) ats.push_back(e->at);
  EXPECT_EQ(ats, (std::vector<std::uint64_t>{1, 2}));
}

TEST(ActionJournal, TheNewestUndoableEntryNotYetUndone) {
  test::DataFolders folders;
  EXPECT_FALSE(machine::last_undoable_entry().has_value());
  Entry a = machine::new_entry("a", "manuel");
  a.undo = ur::RemoveFile{"/x/a"};
  ASSERT_TRUE(machine::append_entry(a).ok());
  Entry failed = machine::new_entry("b", "manuel");
  // This entry does carry an undo record, so its result alone must keep it from being chosen.
  failed.result = "raté";
  failed.undo = ur::RemoveFile{"/x/b"};
  ASSERT_TRUE(machine::append_entry(failed).ok());
  Entry no_undo = machine::new_entry("c", "manuel");
  ASSERT_TRUE(machine::append_entry(no_undo).ok());
  Entry d = machine::new_entry("d", "manuel");
  d.undo = ur::RemoveFile{"/x/d"};
  ASSERT_TRUE(machine::append_entry(d).ok());
  // A broken line in the middle costs only itself.
  std::string text = test::read_file(machine::journal_path());
  // Written straight to the file because append_entry would only produce well-formed lines. The
  // undo appended below then puts the broken line in the middle.
  test::write_file(machine::journal_path(), text + "{oops\n");

  EXPECT_EQ(machine::last_undoable_entry()->action, "d");
  Entry undo = machine::new_entry("annulation", "manuel");
  // The link works by number, so done must equal the at stored for d; it is read after d was
  // appended. With d undone, c has no undo record and b failed, which leaves a.
  undo.done = d.at;
  ASSERT_TRUE(machine::append_entry(undo).ok());
  EXPECT_EQ(machine::last_undoable_entry()->action, "a");
}

// A journal the user edited by hand may end without a line feed (or with a carriage
// return only): the next entry starts on a line of its own and stays undoable, and the
// edited last line is not lost either.
TEST(ActionJournal, AnAppendStartsOnANewLine) {
  struct Case {
    const char* name;
    std::string ending;
  };
  // None of these endings contains a line feed, so each one leaves the last line open.
  const std::vector<Case> cases = {{"no line feed", ""}, {"carriage return", "\r"}, {"spaces", "  "}};
  for (const auto& c : cases) {
    test::DataFolders folders;
    test::write_file(machine::journal_path(),
                     std::string(R"({"at":1,"action":"édité à la main","approval":"manuel","result":"ok",)") +
                         R"("undo":{"type":"remove_file","path":"/x/edited"}})" + c.ending);
    Entry next = machine::new_entry("written after", "manuel");
    next.undo = ur::RemoveFile{"/x/next"};
    ASSERT_TRUE(machine::append_entry(next).ok()) << c.name;
    const auto entries = machine::read_journal();
    // Had the new entry been joined to the edited line, that line would hold two JSON values and
    // be refused, losing both entries.
    ASSERT_EQ(entries.size(), 2u) << c.name;
    EXPECT_EQ(entries[0].action, "édité à la main") << c.name;
    EXPECT_EQ(entries[1].action, "written after") << c.name;
    EXPECT_EQ(machine::last_undoable_entry()->action, "written after") << c.name;
    const std::string text = test::read_file(machine::journal_path());
    EXPECT_EQ(text.back(), '\n') << c.name;
  }
}

// A line written ahead of a change stands for it until a later line completes it: a crash
// in between leaves it undoable. Lines of older versions, without these keys, read as before.
TEST(ActionJournal, ALineWrittenAheadIsUndoableUntilCompleted) {
  const std::string started =
      R"({"at":10,"action":"écrit","approval":"auto","result":"en cours","undo":{"type":"remove_file","path":"/x/a"}})";
  const std::string old_ok =
      R"({"at":5,"action":"ancien","approval":"manuel","result":"ok","undo":{"type":"remove_file","path":"/x/old"}})";
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::optional<std::uint64_t> undoable;  // the at of the entry an undo takes
  };
  // With 5 and 10 in the journal, the crash case yields 10. A successful completion yields 11,
  // which carries its own undo record. A failed completion closes 10 and offers nothing itself, so
  // the choice falls back to 5, as it does once 10 is undone.
  const std::vector<Case> cases = {
      {"killed after the line ahead", {old_ok, started}, 10},
      {"completed", {old_ok, started,
                     R"({"at":11,"action":"écrit","approval":"auto","result":"ok","undo":{"type":"remove_file","path":"/x/a"},"completes":10})"},
       11},
      {"completed by a failure", {old_ok, started, R"({"at":11,"action":"écrit","approval":"auto","result":"raté","completes":10})"},
       5},
      {"undone after the crash", {old_ok, started, R"({"at":12,"action":"annulation","approval":"manuel","result":"ok","done":10})"},
       5},
      {"a started line without an undo record", {old_ok, R"({"at":10,"action":"x","approval":"auto","result":"en cours"})"}, 5},
      {"older lines only", {old_ok}, 5},
  };
  for (const auto& c : cases) {
    test::DataFolders folders;
    std::string text;
    for (const auto& line : c.lines) text += line + "\n";
    test::write_file(machine::journal_path(), text);
    const auto entry = machine::last_undoable_entry();
    // Stops the test on a mismatch, so c.undoable is known to hold a value wherever it is
    // dereferenced below.
    ASSERT_EQ(entry.has_value(), c.undoable.has_value()) << c.name;
    if (entry) {
      EXPECT_EQ(entry->at, *c.undoable) << c.name;
    }
  }
  Entry done{11, "écrit", "auto", "ok", ur::RemoveFile{"/x/a"}, std::nullopt, 10};
  EXPECT_EQ(*machine::entry_line(done), R"({"at":11,"action":"écrit","approval":"auto","result":"ok",)"
                                        R"("undo":{"type":"remove_file","path":"/x/a"},"completes":10})");
  EXPECT_EQ(machine::parse_entry(*machine::entry_line(done)), done);
}

// The line ahead is written once, before the change, and only while a WriteAhead lives.
TEST(ActionJournal, AChangeIsAnnouncedOnlyInsideAWriteAhead) {
  test::DataFolders folders;
  // With no WriteAhead alive the call still succeeds but writes nothing.
  ASSERT_TRUE(machine::announce_change(ur::RemoveFile{"/x/none"}).ok());
  EXPECT_TRUE(machine::read_journal().empty());
  std::optional<std::uint64_t> at;
  {
    // The entry given here supplies the action and approval; the undo record comes from the first
    // announce_change.
    machine::WriteAhead ahead(machine::new_entry("écrit", "conversation"));
    ASSERT_TRUE(machine::announce_change(ur::RemoveFile{"/x/a"}).ok());
    // This second call also succeeds without adding a line, so the record kept is the one for
    // /x/a.
    ASSERT_TRUE(machine::announce_change(ur::RemoveFile{"/x/b"}).ok());
    // Copied out before the scope ends, because ahead is destroyed there.
    at = ahead.written_at();
  }
  const auto entries = machine::read_journal();
  // Still one line after the scope closed: ending a WriteAhead neither removes its line nor adds a
  // completing one.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].at, at);
  EXPECT_EQ(entries[0].result, machine::kStartedResult);
  EXPECT_EQ(entries[0].approval, "conversation");
  EXPECT_EQ(entries[0].undo, machine::Undo(ur::RemoveFile{"/x/a"}));
}

TEST(ActionJournal, EntriesOfOneMillisecondStayApart) {
  test::DataFolders folders;
  std::vector<std::thread> writers;
  // Four threads append 50 entries each, 200 in all, and every one asks for the same at of 42.
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([] {
      for (int i = 0; i < 50; ++i) {
        Entry e{42, "même instant", "auto", "ok", ur::RemoveFile{"/x"}, std::nullopt};
        // A failed ASSERT here leaves only this lambda, so the other writers carry on; the count
        // checked after the joins would also show the loss.
        ASSERT_TRUE(machine::append_entry(e).ok());
      }
    });
  }
  // Joining first ensures all lines are written before the read, and destroying a thread that is
  // still joinable would end the program.
  for (auto& w : writers) w.join();
  const auto entries = machine::read_journal();
  ASSERT_EQ(entries.size(), 200u);
  std::set<std::uint64_t> ats;
  for (const auto& e : entries) ats.insert(e.at);
  // The set drops duplicates, so 200 values mean that clashing numbers were changed on append.
  // done, completes and undoing refer to entries by at, and a shared number would make those links
  // ambiguous.
  EXPECT_EQ(ats.size(), 200u);
}

}  // namespace
}  // namespace velorin
