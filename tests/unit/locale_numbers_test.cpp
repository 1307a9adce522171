/*
 * Checks that numbers keep their decimal point while the process locale writes a comma. The
 * fixture sets a French locale before each test and takes it away afterwards, since a locale
 * belongs to the whole process and would otherwise reach later tests. Under it, the tests go from
 * the two conversion functions to code with numbers in its text: the coordinates in an answer and
 * the seconds in a guide log line.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cmath>
#include <locale>
#include <optional>
#include <string>

#include "brain/ask.h"
#include "guide.h"
#include "log.h"
#include "support/test_support.h"
#include "util/text.h"

namespace velorin {
namespace {

using namespace std::chrono_literals;

// The process locale of a French desktop, as GTK sets it at start (setlocale with ""):
// decimal comma in the C library, and in the C++ global locale where it exists. This
// test needs fr_FR.UTF-8 generated on Linux (scripts/setup-deps.sh does it).
class FrenchNumbers : public ::testing::Test {
 protected:
  void SetUp() override {
    // With a null name, setlocale reports the current locale and changes nothing. The text is
    // copied because later calls may overwrite it.
    saved_c_ = std::setlocale(LC_ALL, nullptr);
    // Systems name the same locale differently; the first name the C library accepts ends the
    // search.
    for (const char* name : {"fr_FR.UTF-8", "fr_FR.utf8", "fr-FR", "French_France.1252", "French"}) {
      if (std::setlocale(LC_ALL, name) != nullptr) {
        try {
          std::locale::global(std::locale(name));
        } catch (const std::exception&) {
          // The C++ library of this system knows only the "C" locale by name.
        }
        break;
      }
    }
    // Looks at the separator really in force, so a missing locale cannot let the tests pass under
    // a decimal point.
    const std::string point = std::localeconv()->decimal_point;
    if (point != ",") {
      restore();
#ifdef _WIN32
      GTEST_SKIP() << "no French locale in this C runtime";
#else
      FAIL() << "the locale fr_FR.UTF-8 is not generated here: run scripts/setup-deps.sh";
#endif
    }
  }
  void TearDown() override { restore(); }

 private:
  void restore() {
    std::setlocale(LC_ALL, saved_c_.c_str());
    std::locale::global(std::locale::classic());
  }
  std::string saved_c_;
};

TEST_F(FrenchNumbers, DecimalsAreWrittenWithAPoint) {
  // 12.25 is exact in binary, so the tie goes to the even digit: "12.2". 12.35 is stored slightly
  // below its value and gives "12.3"; -1.05 is stored slightly further from zero and gives "-1.1".
  const struct {
    double value;
    int decimals;
    const char* text;
  } cases[] = {
      {0.3, 1, "0.3"},  {12.25, 1, "12.2"}, {12.35, 1, "12.3"}, {-1.05, 1, "-1.1"},
      {300.0, 1, "300.0"}, {0.5, 6, "0.500000"}, {1e20, 1, "100000000000000000000.0"}, {7, 0, "7"},
  };
  for (const auto& c : cases) EXPECT_EQ(util::fixed_decimals(c.value, c.decimals), c.text) << c.value;
}

TEST_F(FrenchNumbers, DecimalsAreReadWithAPoint) {
  // A number too large for a double reads as infinity: 923.4e306 is 9.234e308, above the maximum
  // of about 1.8e308. One too small reads as zero, as 0.0001e-320 does. The word "inf",
  // hexadecimal, a decimal comma and trailing characters are refused.
  const double inf = HUGE_VAL;
  const struct {
    const char* text;
    std::optional<double> value;
  } cases[] = {
      {"0.5", 0.5},       {"-12.25", -12.25}, {"+3", 3.0},        {"1e3", 1000.0},     {".5", 0.5},
      {"5.", 5.0},        {"2.5E-2", 0.025},  {"1.5e400", inf},   {"-1.5e400", -inf},  {"923.4e306", inf},
      {"0.0001e-320", 0.0}, {"1.5e-400", 0.0}, {"0,5", std::nullopt}, {"", std::nullopt}, {".", std::nullopt},
      {"inf", std::nullopt}, {"0x10", std::nullopt}, {"1e", std::nullopt}, {"1 ", std::nullopt},
      {"--1", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto read = util::read_decimal(c.text);
    ASSERT_EQ(read.has_value(), c.value.has_value());
    if (c.value) {
      EXPECT_EQ(*read, *c.value);
    }
  }
  // Negative zero equals zero, so the sign needs its own check.
  EXPECT_TRUE(std::signbit(*util::read_decimal("-1.5e-400")));
}

TEST_F(FrenchNumbers, PointedCoordinatesReadTheSame) {
  // Commas separate the four numbers, so the point has to be the decimal sign whatever the locale.
  // The oversized width is kept as infinity.
  const auto answer = brain::parse_point("Ici. [POINT:10.5,20.25,1.5e400,4.5:OK]");
  ASSERT_TRUE(answer.point);
  EXPECT_EQ(answer.point->x, 10.5);
  EXPECT_EQ(answer.point->y, 20.25);
  ASSERT_TRUE(answer.point->size);
  EXPECT_EQ(answer.point->size->first, HUGE_VAL);
  EXPECT_EQ(answer.point->size->second, 4.5);
}

TEST_F(FrenchNumbers, GuideLogLinesWriteSecondsWithAPoint) {
  test::DataFolders folders;
  // A clock that moves when sleep or ask is called, so the test never really waits. At 60 s
  // guide_on turns false, which lets the loop end.
  std::chrono::steady_clock::time_point t{};
  const auto elapsed = [&] { return t - std::chrono::steady_clock::time_point{}; };
  guide::WatchServices s = guide::services().defaults();
  s.guide_on = [&] { return elapsed() < 60s; };
  s.generation = [] { return std::uint64_t{1}; };
  s.capture = [&]() -> util::Result<guide::Look> { return guide::Look{}; };
  s.file_size = [&](const std::filesystem::path&) -> std::uint64_t { return elapsed() < 20s ? 1000 : 2000; };
  s.password_screen = [](const guide::Look&) { return false; };
  s.conversation = [](const std::string&) { return std::make_pair(std::uint64_t{1}, std::string()); };
  s.ask = [&](const std::string&, const guide::Look&, const std::pair<std::uint64_t, std::string>&)
      -> util::Result<std::string> {
    // The answer takes 300 ms on this clock, the "0.3 s" expected in the log.
    t += 300ms;
    return std::string("[RIEN]");
  };
  s.brain_name = [] { return std::string("essai"); };
  s.now = [&] { return t; };
  s.sleep = [&](std::chrono::milliseconds d) { t += d; };
  guide::watch_loop(s, 1);
  const std::string log = test::read_file(log::path());
  EXPECT_NE(log.find("guide : étape via essai, rien à dire, 0.3 s"), std::string::npos) << log;
}

}  // namespace
}  // namespace velorin
