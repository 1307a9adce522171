#pragma once
// Character-level Unicode helpers that the standard library does not give portably:
// full lower-casing, letter/number classes and white space.
#include <string>
#include <string_view>

namespace util {

// Decodes UTF-8; every malformed byte becomes U+FFFD.
std::u32string utf8_to_u32(std::string_view text);
std::string u32_to_utf8(std::u32string_view text);

// The full lower-case mapping (a character that lower-cases to several becomes all of them).
std::u32string lower_full(std::u32string_view text);
std::string lower_full(std::string_view text);

// Letters (L*) and numbers (N*) of any script, ASCII letters and digits included.
bool is_letter_or_number(char32_t c);

// Unicode white space (the White_Space property).
bool is_white_space(char32_t c);

// Runs of Unicode white space made one blank, both ends trimmed.
std::string collapse_white_space(std::string_view text);

// Every occurrence of the character removed from both ends, nothing in between.
std::string trim_char(std::string_view text, char32_t c);

}  // namespace util
