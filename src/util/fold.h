#pragma once
// Matching of user words: Unicode lower case, the accent folding of the program,
// and the code-point helpers they stand on.
#include <string>
#include <string_view>

namespace util {

// Code points of a UTF-8 text; every malformed sequence becomes U+FFFD.
std::u32string decode_utf8(std::string_view text);
// Appends one code point as UTF-8 (surrogates and values past U+10FFFF become U+FFFD).
void append_utf8(std::string& out, char32_t c);
std::string encode_utf8(std::u32string_view text);

// The text lower-cased by the full Unicode rules (İ gives "i̇", a word-final Σ gives ς).
std::string lower_unicode(std::string_view text);

// Unicode letters and numeric characters.
bool is_alphanumeric(char32_t c);
// Unicode White_Space.
bool is_white_space(char32_t c);

// Lower case, then é, è, ê to e, à, â to a, ù to u and ç to c; nothing else changes
// (ë, î, ï, ô, û, ü, ÿ, œ and æ stay as they are).
std::string fold_text(std::string_view text);

}  // namespace util
