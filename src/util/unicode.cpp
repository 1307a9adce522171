#include "util/unicode.h"

#include <algorithm>

#include "util/unicode_tables.h"

namespace util {

std::u32string utf8_to_u32(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  std::size_t i = 0;
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  while (i < text.size()) {
    const unsigned char lead = byte(i);
    std::size_t len = 0;
    char32_t c = 0;
    char32_t min = 0;
    if (lead < 0x80) {
      out.push_back(lead);
      ++i;
      continue;
    } else if ((lead >> 5) == 0x6) {
      len = 2, c = lead & 0x1Fu, min = 0x80;
    } else if ((lead >> 4) == 0xE) {
      len = 3, c = lead & 0x0Fu, min = 0x800;
    } else if ((lead >> 3) == 0x1E) {
      len = 4, c = lead & 0x07u, min = 0x10000;
    }
    bool good = len != 0 && i + len <= text.size();
    for (std::size_t k = 1; good && k < len; ++k) {
      if ((byte(i + k) & 0xC0) != 0x80) {
        good = false;
      } else {
        c = (c << 6) | (byte(i + k) & 0x3Fu);
      }
    }
    if (good && (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) good = false;
    if (!good) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    out.push_back(c);
    i += len;
  }
  return out;
}

std::string u32_to_utf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::u32string lower_full(std::u32string_view text) {
  using namespace unicode_tables;
  std::u32string out;
  out.reserve(text.size());
  for (const char32_t c : text) {
    if (c < 0x80) {
      out.push_back(c >= U'A' && c <= U'Z' ? c + 0x20 : c);
      continue;
    }
    const LowerMulti* multi = std::find_if(kLowerMulti, kLowerMulti + kLowerMultiCount,
                                           [c](const LowerMulti& m) { return m.from == c; });
    if (multi != kLowerMulti + kLowerMultiCount) {
      for (const char32_t m : multi->to) {
        if (m != 0) out.push_back(m);
      }
      continue;
    }
    const LowerPair* end = kLower + kLowerCount;
    const LowerPair* hit =
        std::lower_bound(kLower, end, c, [](const LowerPair& p, char32_t v) { return p.from < v; });
    out.push_back(hit != end && hit->from == c ? hit->to : c);
  }
  return out;
}

std::string lower_full(std::string_view text) { return u32_to_utf8(lower_full(utf8_to_u32(text))); }

bool is_letter_or_number(char32_t c) {
  using namespace unicode_tables;
  const Range* end = kLetterOrNumber + kLetterOrNumberCount;
  const Range* hit =
      std::lower_bound(kLetterOrNumber, end, c, [](const Range& r, char32_t v) { return r.last < v; });
  return hit != end && hit->first <= c;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string collapse_white_space(std::string_view text) {
  std::u32string out;
  bool pending_blank = false;
  for (const char32_t c : utf8_to_u32(text)) {
    if (is_white_space(c)) {
      pending_blank = !out.empty();
      continue;
    }
    if (pending_blank) out.push_back(U' ');
    pending_blank = false;
    out.push_back(c);
  }
  return u32_to_utf8(out);
}

std::string trim_char(std::string_view text, char32_t c) {
  const std::u32string chars = utf8_to_u32(text);
  std::size_t start = 0;
  std::size_t end = chars.size();
  while (start < end && chars[start] == c) ++start;
  while (end > start && chars[end - 1] == c) --end;
  return u32_to_utf8(std::u32string_view(chars).substr(start, end - start));
}

}  // namespace util
