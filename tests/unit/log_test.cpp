#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "log.h"
#include "paths.h"
#include "support/test_support.h"
#include "util/utf.h"

namespace velorin {
namespace {

struct StampCase {
  std::int64_t micros;
  const char* expected;
};

TEST(LogTimestamp, FormatsUtcToTheMillisecondTruncated) {
  const StampCase cases[] = {
      {0, "1970-01-01T00:00:00.000Z"},
      {-1, "1970-01-01T00:00:00.000Z"},                         // before 1970
      {-86'400'000'000LL * 400, "1970-01-01T00:00:00.000Z"},    // long before
      {1709625900042000LL, "2024-03-05T08:05:00.042Z"},          // 42 ms after 08:05
      {1709625900042999LL, "2024-03-05T08:05:00.042Z"},          // truncated, not rounded
      {951782400000000LL, "2000-02-29T00:00:00.000Z"},           // leap day of a century leap year
      {4107542399999000LL, "2100-02-28T23:59:59.999Z"},          // 2100 is no leap year
      {4107542400000000LL, "2100-03-01T00:00:00.000Z"},
      {253402300799999000LL, "9999-12-31T23:59:59.999Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(log::format_timestamp(c.micros), c.expected) << c.micros;
}

TEST(LogLine, OneLinePerCallWithLineFeedsMadeSpaces) {
  EXPECT_EQ(log::format_line(0, "INFO", "deux\nmots"), "1970-01-01T00:00:00.000Z INFO deux mots\n");
  EXPECT_EQ(log::format_line(0, "WARN", "fin\r\n"), "1970-01-01T00:00:00.000Z WARN fin\\x0D \n");
  // Text from outside (a backend's error, a page's feedback) never reaches a terminal raw.
  const std::pair<const char*, const char*> escaped[] = {
      {"a\x1b[31mrouge\x1b[0m", "a\\x1B[31mrouge\\x1B[0m"},
      {"tab\tbell\a del\x7f", "tab\\x09bell\\x07 del\\x7F"},
      {"csi\xc2\x9b" "2J \xc2\xa0\xc3\xa9t\xc3\xa9", "csi\\x9B" "2J \xc2\xa0\xc3\xa9t\xc3\xa9"},
  };
  for (const auto& [raw, written] : escaped)
    EXPECT_EQ(log::format_line(0, "INFO", raw), std::string("1970-01-01T00:00:00.000Z INFO ") + written + "\n");
  EXPECT_EQ(log::format_line(0, "ERROR", ""), "1970-01-01T00:00:00.000Z ERROR \n");
}

TEST(LogLine, LineBreaksAndDirectionOverridesFromOutsideAreEscaped) {
  // A window title or a model's answer can hold characters that break a line in an
  // editor or reverse what a reader sees: each is written as \uNNNN.
  const std::pair<const char*, const char*> cases[] = {
      {"un\xe2\x80\xa8" "deux", "un\\u2028deux"},
      {"par\xe2\x80\xa9" "graphe", "par\\u2029graphe"},
      {"\xe2\x80\xaa" "a\xe2\x80\xab" "b\xe2\x80\xac" "c\xe2\x80\xad" "d\xe2\x80\xae" "e",
       "\\u202Aa\\u202Bb\\u202Cc\\u202Dd\\u202Ee"},
      {"facture\xe2\x81\xa6" "fdp.exe\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9", "facture\\u2066fdp.exe\\u2067\\u2068\\u2069"},
      {"fichier \xe2\x80\xae" "txt.exe", "fichier \\u202Etxt.exe"},
      // Neighbours that are ordinary text stay as they are.
      {"\xe2\x80\xa6 \xe2\x80\xaf \xe2\x81\xa5 \xe2\x81\xaa \xc3\xa9t\xc3\xa9 \xe2\x80\x94", "\xe2\x80\xa6 \xe2\x80\xaf \xe2\x81\xa5 \xe2\x81\xaa \xc3\xa9t\xc3\xa9 \xe2\x80\x94"},
      // A cut sequence at the end of the text is left to the reader, not read past.
      {"fin \xe2\x80", "fin \xe2\x80"},
      {"fin \xc2", "fin \xc2"},
  };
  for (const auto& [raw, written] : cases)
    EXPECT_EQ(log::format_line(0, "INFO", raw), std::string("1970-01-01T00:00:00.000Z INFO ") + written + "\n") << raw;
}

class LogFile : public ::testing::Test {
 protected:
  test::DataFolders folders;
  std::filesystem::path file() const { return folders.local() / "state" / "velorin.log"; }
};

TEST_F(LogFile, CreatesTheStateFolderAndAppendsLines) {
  EXPECT_EQ(log::path(), file());
  log::info("premier");
  log::warn("second\nligne");
  const std::string text = test::read_file(file());
  std::istringstream lines(text);
  std::string first;
  std::string second;
  std::getline(lines, first);
  std::getline(lines, second);
  EXPECT_EQ(first.substr(24), " INFO premier");
  EXPECT_EQ(second.substr(24), " WARN second ligne");
  EXPECT_EQ(first[10], 'T');
  EXPECT_EQ(first[23], 'Z');
}

TEST_F(LogFile, RotatesOnlyAboveFiveMebibytes) {
  const std::string older = "older generation\n";
  test::write_file(file().parent_path() / "velorin.log.1", older);

  // Exactly 5 MiB: the next line is appended to it.
  test::write_file(file(), std::string(5'242'880, 'a'));
  log::info("appended");
  EXPECT_GT(std::filesystem::file_size(file()), 5'242'880u);
  EXPECT_EQ(test::read_file(file().parent_path() / "velorin.log.1"), older);

  // Now above 5 MiB: it becomes velorin.log.1 (replacing the older one) and the line starts a new file.
  const auto big = std::filesystem::file_size(file());
  log::info("fresh");
  EXPECT_EQ(std::filesystem::file_size(file().parent_path() / "velorin.log.1"), big);
  const std::string fresh = test::read_file(file());
  EXPECT_NE(fresh.find(" INFO fresh\n"), std::string::npos);
  EXPECT_EQ(fresh.find("appended"), std::string::npos);
}

TEST_F(LogFile, ConcurrentWritersNeverInterleave) {
  constexpr int kThreads = 8;
  constexpr int kLines = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) log::info("fil " + std::to_string(t) + " " + std::string(200, 'x'));
    });
  }
  for (auto& thread : threads) thread.join();
  std::istringstream lines(test::read_file(file()));
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    ++count;
    EXPECT_EQ(line.substr(24, 10), " INFO fil ");
    EXPECT_EQ(line.substr(line.size() - 200), std::string(200, 'x'));
  }
  EXPECT_EQ(count, kThreads * kLines);
}

TEST_F(LogFile, AnUnwritableStateFolderIsSilent) {
  // A plain file where the folder should be: neither the folder nor the log can be made.
  test::write_file(folders.local() / "state", "not a folder");
  log::error("still running");
  EXPECT_EQ(test::read_file(folders.local() / "state"), "not a folder");
}

TEST(DataFolders, JoinTheVariablesWithVelorin) {
  test::TempDir dir;
  test::ScopedEnv env;
  const std::string base = util::path_to_utf8(dir.path());
  env.set("LOCALAPPDATA", base + "/local/");
  env.set("APPDATA", base + "/roaming");
  EXPECT_EQ(paths::local_dir(), dir.path() / "local" / "Velorin");
  EXPECT_EQ(paths::roaming_dir(), dir.path() / "roaming" / "Velorin");
  env.set("LOCALAPPDATA", "");
  EXPECT_EQ(paths::local_dir(), std::filesystem::path("Velorin"));
}

}  // namespace
}  // namespace velorin
