#pragma once
// Tables of the Unicode character database (generated: scripts/gen-unicode-tables.py).
#include <cstddef>

namespace util::unicode_tables {

struct LowerPair {
  char32_t from, to;
};
struct LowerMulti {
  char32_t from;
  char32_t to[3];  // zero-padded
};
struct Range {
  char32_t first, last;
};

extern const LowerPair kLower[];  // sorted by from
extern const std::size_t kLowerCount;
extern const LowerMulti kLowerMulti[];
extern const std::size_t kLowerMultiCount;
extern const Range kLetterOrNumber[];  // sorted, disjoint
extern const std::size_t kLetterOrNumberCount;

}  // namespace util::unicode_tables
