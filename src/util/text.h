#pragma once
// Character-level text helpers (characters are Unicode code points, never bytes).
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace util {

// Unicode white space removed from both ends.
std::string trim_unicode(std::string_view text);

// The first n characters of a UTF-8 text, all of it when shorter.
std::string take_chars(std::string_view text, std::size_t n);

// The pattern with each "{}" replaced, in order, by the next value; extra values are
// dropped and extra slots kept. Values are never searched for slots themselves.
std::string fill_in(std::string_view pattern, std::initializer_list<std::string_view> values);

// Numbers in log lines, requests and files are written and read the same under every
// locale: GTK sets the process locale from the desktop, and a French one would make the
// C library write "0,3" and stop reading "0.3" at the point.

// The number with that many decimals after a ".", rounded to nearest.
std::string fixed_decimals(double value, int decimals);

// A decimal number with an optional sign, digits with at most one ".", and an optional
// exponent, all of the text; a value beyond the range of a double reads as an infinity
// (too large) or zero (too small), with its sign. Nothing for any other text.
std::optional<double> read_decimal(std::string_view text);

}  // namespace util
