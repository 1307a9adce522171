/*
 * Turns UTF-8 into code points, maps them, and writes them back as UTF-8. Lower-casing looks code
 * points up in sorted tables by binary search; folding starts from the lower-cased text and then
 * replaces a fixed set of accented letters. Malformed input does not stop the work: it becomes
 * U+FFFD and decoding goes on after it.
 */
#include "util/fold.h"

#include <algorithm>

#include "util/unicode_tables.h"

namespace util {
namespace {

// Finds the first range that starts after c; the one just before it is then the only range that
// can hold c. This needs ranges sorted by `first` and not overlapping.
bool in_ranges(const unicode_tables::CodeRange* ranges, std::size_t count, char32_t c) {
  const auto* end = ranges + count;
  const auto* it = std::upper_bound(ranges, end, static_cast<std::uint32_t>(c),
                                    [](std::uint32_t v, const unicode_tables::CodeRange& r) { return v < r.first; });
  if (it == ranges) return false;
  --it;
  return c >= it->first && c <= it->last;
}

char32_t lower_one(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  const auto* begin = unicode_tables::kLower;
  const auto* end = begin + unicode_tables::kLowerCount;
  // Needs the table sorted by `from`. A code point without an entry is its own lower case.
  const auto* it = std::lower_bound(begin, end, static_cast<std::uint32_t>(c),
                                    [](const unicode_tables::CaseMapping& m, std::uint32_t v) { return m.from < v; });
  return (it != end && it->from == c) ? static_cast<char32_t>(it->to) : c;
}

bool is_cased(char32_t c) { return in_ranges(unicode_tables::kCased, unicode_tables::kCasedCount, c); }

}  // namespace

std::u32string decode_utf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  std::size_t i = 0;
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  while (i < text.size()) {
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
      out.push_back(lead);
      ++i;
      continue;
    }
    std::size_t len = 0;
    char32_t c = 0;
    // The smallest value that needs this length: E0 80 80 decodes to 0, below 0x800, and is
    // refused as an overlong form.
    char32_t min = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      len = 2, c = lead & 0x1F, min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      len = 3, c = lead & 0x0F, min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      len = 4, c = lead & 0x07, min = 0x10000;
    }
    std::size_t k = 1;
    // Stops at the first byte that is not a continuation, or at the end of the text, leaving k as
    // the number of bytes that belonged together.
    for (; len && k < len && i + k < text.size() && (byte(i + k) & 0xC0) == 0x80; ++k) c = (c << 6) | (byte(i + k) & 0x3F);
    if (len == 0 || k != len || c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      out.push_back(0xFFFD);
      // Skips only the bytes accepted so far, so the one that broke the sequence is read again as
      // a possible lead: E2 82 41 gives U+FFFD, then 'A'. At least one byte is always consumed, or
      // the loop would not end.
      i += std::max<std::size_t>(1, len == 0 ? 1 : k);
      continue;
    }
    out.push_back(c);
    i += len;
  }
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    // U+00E9 becomes C3 A9: 0xE9 >> 6 is 3, and its low six bits are 0x29.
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

std::string encode_utf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char32_t c : text) append_utf8(out, c);
  return out;
}

std::string lower_unicode(std::string_view text) {
  const auto points = decode_utf8(text);
  std::string out;
  // Only a first guess at the size: İ takes two bytes and its lower case three.
  out.reserve(text.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    const char32_t c = points[i];
    if (c == 0x130) {  // İ: i followed by a combining dot above
      append_utf8(out, U'i');
      append_utf8(out, 0x307);
    } else if (c == 0x3A3) {  // Σ ends a word when a cased letter comes before it and none after
      // The neighbours come from the original code points, so the test does not depend on what has
      // already been written to `out`.
      const bool before = i > 0 && is_cased(points[i - 1]);
      const bool after = i + 1 < points.size() && is_cased(points[i + 1]);
      append_utf8(out, before && !after ? 0x3C2 : 0x3C3);
    } else {
      append_utf8(out, lower_one(c));
    }
  }
  return out;
}

bool is_alphanumeric(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return in_ranges(unicode_tables::kAlphanumeric, unicode_tables::kAlphanumericCount, c);
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string fold_text(std::string_view text) {
  // Lower-casing first means the switch needs only small letters: É arrives here as é and leaves
  // as e.
  auto points = decode_utf8(lower_unicode(text));
  for (auto& c : points) {
    switch (c) {
      case U'é': case U'è': case U'ê': c = U'e'; break;
      case U'à': case U'â': c = U'a'; break;
      case U'ù': c = U'u'; break;
      case U'ç': c = U'c'; break;
      default: break;
    }
  }
  return encode_utf8(points);
}

}  // namespace util
