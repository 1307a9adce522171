/*
 * Checks how a failure climbs through functions that return early with TRY. Digit parsing feeds
 * pair parsing, and two Status functions sit above it, so a bad character found at the bottom must
 * arrive at the top with its kind, call and code intact. Another pair of functions does the same
 * with a failure type of their own.
 */
#include <gtest/gtest.h>

#include <string>

#include "util/result.h"

namespace {

util::Result<int> parse_digit(char c) {
  if (c < '0' || c > '9') return util::fail_call("parse_digit", c, "pas un chiffre", util::ErrorKind::malformed);
  return c - '0';
}

// Every early return below is TRY's: a failure leaves at the first bad digit with its facts.
util::Result<int> parse_pair(const std::string& text) {
  // Checking the length first guarantees that text[0] and text[1] exist; "123" fails here before
  // any digit is read.
  if (text.size() != 2) return util::fail("deux chiffres attendus", util::ErrorKind::too_large);
  const int tens = TRY(parse_digit(text[0]));
  const int units = TRY(parse_digit(text[1]));
  return tens * 10 + units;
}

util::Status check_pair(const std::string& text) {
  TRY(parse_pair(text));
  return {};
}

util::Status twice(const std::string& a, const std::string& b) {
  TRY(check_pair(a));
  TRY(check_pair(b));
  return {};
}

struct Busy {
  int retry_in = 0;
};

util::Result<std::string, Busy> book(bool free) {
  if (!free) return Busy{30};
  return std::string("ok");
}

util::Result<int, Busy> book_twice(bool first, bool second) {
  // Value types may differ across TRY, here string inside and int outside, as long as Busy can be
  // returned as the failure.
  auto a = TRY(book(first));
  auto b = TRY(book(second));
  // Two "ok" strings give 2 + 2 = 4.
  return static_cast<int>(a.size() + b.size());
}

}  // namespace

TEST(ResultForm, TryPassesTheFirstFailureUpWithItsFacts) {
  EXPECT_EQ(parse_pair("42").value(), 42);

  const auto bad = parse_pair("4x");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "pas un chiffre");
  EXPECT_TRUE(bad.failed_with(util::ErrorKind::malformed));
  EXPECT_EQ(bad.failure().call, "parse_digit");
  EXPECT_EQ(bad.failure().code, 'x');

  EXPECT_TRUE(parse_pair("123").failed_with(util::ErrorKind::too_large));
  EXPECT_TRUE(twice("12", "34").ok());
  const auto second = twice("12", "3?");
  EXPECT_TRUE(second.failed_with(util::ErrorKind::malformed));
  EXPECT_EQ(second.failure().code, '?');
  EXPECT_EQ(twice("12", "34").error(), "");
}

TEST(ResultForm, AFunctionCanNameItsOwnErrorType) {
  EXPECT_EQ(book_twice(true, true).value(), 4);
  const auto busy = book_twice(true, false);
  ASSERT_FALSE(busy.ok());
  EXPECT_EQ(busy.failure().retry_in, 30);
}
