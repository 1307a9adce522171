/*
 * Works on whole code points: the two text functions decode the UTF-8, edit the characters and
 * encode the result again, while the invisibility test searches a table of ranges.
 */
#include "util/unicode.h"

#include <algorithm>

#include "util/fold.h"
#include "util/unicode_tables.h"

namespace util {

std::string collapse_white_space(std::string_view text) {
  std::u32string out;
  bool pending_blank = false;
  for (const char32_t c : decode_utf8(text)) {
    if (is_white_space(c)) {
      // A blank is only owed once something was written, and is paid before the next visible
      // character. So "  a  b " gives "a b", with no blank at either end.
      pending_blank = !out.empty();
      continue;
    }
    if (pending_blank) out.push_back(U' ');
    pending_blank = false;
    out.push_back(c);
  }
  return encode_utf8(out);
}

bool is_invisible(char32_t c) {
  if (c == 0x2028 || c == 0x2029) return true;
  const auto* first = unicode_tables::kDefaultIgnorable;
  const auto* last = first + unicode_tables::kDefaultIgnorableCount;
  // The first range that ends at or after c.
  const auto* range = std::lower_bound(first, last, c, [](const unicode_tables::CodeRange& r, char32_t value) {
    return r.last < value;
  });
  // The range found may still start after c, when c lies in a gap between two ranges.
  return range != last && range->first <= c;
}

std::string trim_char(std::string_view text, char32_t c) {
  const std::u32string chars = decode_utf8(text);
  std::size_t start = 0;
  std::size_t end = chars.size();
  while (start < end && chars[start] == c) ++start;
  while (end > start && chars[end - 1] == c) --end;
  return encode_utf8(std::u32string_view(chars).substr(start, end - start));
}

}  // namespace util
