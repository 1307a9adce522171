#pragma once
// Character-level text helpers (characters are Unicode code points, never bytes).
#include <cstddef>
#include <string>
#include <string_view>

namespace util {

// Unicode white space removed from both ends.
std::string trim_unicode(std::string_view text);

// The first n characters of a UTF-8 text, all of it when shorter.
std::string take_chars(std::string_view text, std::size_t n);

}  // namespace util
