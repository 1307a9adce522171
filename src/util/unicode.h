#pragma once
// Runs of white space and trims of one character, counted in code points.
#include <string>
#include <string_view>

namespace util {

// Runs of Unicode white space made one blank, both ends trimmed.
std::string collapse_white_space(std::string_view text);

// Whether a character is drawn as nothing although it is there: a default-ignorable code
// point (zero-width characters, direction marks, variation selectors, tags, the Hangul
// fillers...), or the line and paragraph separators (U+2028, U+2029), which most single
// lines draw as nothing.
bool is_invisible(char32_t c);

// Every occurrence of the character removed from both ends, nothing in between.
std::string trim_char(std::string_view text, char32_t c);

}  // namespace util
