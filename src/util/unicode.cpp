#include "util/unicode.h"

#include "util/fold.h"

namespace util {

std::string collapse_white_space(std::string_view text) {
  std::u32string out;
  bool pending_blank = false;
  for (const char32_t c : decode_utf8(text)) {
    if (is_white_space(c)) {
      pending_blank = !out.empty();
      continue;
    }
    if (pending_blank) out.push_back(U' ');
    pending_blank = false;
    out.push_back(c);
  }
  return encode_utf8(out);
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
