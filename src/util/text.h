#pragma once
// Character-level text helpers (characters are Unicode code points, never bytes).
#include <cstddef>
#include <initializer_list>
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

}  // namespace util
