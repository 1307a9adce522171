#pragma once
// Tables of the Unicode character database used by the text folding (generated).
#include <cstddef>
#include <cstdint>

namespace util::unicode_tables {

struct CaseMapping {
  std::uint32_t from, to;
};
struct CodeRange {
  std::uint32_t first, last;
};

// Single-character lower-case mappings, sorted by code point.
extern const CaseMapping kLower[];
extern const std::size_t kLowerCount;
// Letters (Unicode alphabetic) and numeric characters, as sorted closed ranges.
extern const CodeRange kAlphanumeric[];
extern const std::size_t kAlphanumericCount;
// Characters that have a case (for the final sigma).
extern const CodeRange kCased[];
extern const std::size_t kCasedCount;
// Default_Ignorable_Code_Point: drawn as nothing when a font has no glyph for them.
extern const CodeRange kDefaultIgnorable[];
extern const std::size_t kDefaultIgnorableCount;

}  // namespace util::unicode_tables
