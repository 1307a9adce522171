#pragma once
// Runs of white space and trims of one character, counted in code points.
#include <string>
#include <string_view>

namespace util {

// Runs of Unicode white space made one blank, both ends trimmed.
std::string collapse_white_space(std::string_view text);

// Every occurrence of the character removed from both ends, nothing in between.
std::string trim_char(std::string_view text, char32_t c);

}  // namespace util
