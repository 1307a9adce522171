/*
 * Judges archive names and link targets as text alone, without touching the file system. Both
 * checks refuse unwanted bytes first, then split at '/' and look at each component; a link must
 * also pass the name check itself.
 */
#include "util/entry_name.h"

#include <vector>

namespace util {
namespace {

// Keeps empty pieces: "a//b" gives "a", "" and "b", which lets the name check refuse doubled
// slashes.
std::vector<std::string_view> components(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto slash = text.find('/', start);
    const auto end = slash == std::string_view::npos ? text.size() : slash;
    parts.push_back(text.substr(start, end - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return parts;
}

bool plain_characters(std::string_view text) {
  for (const char c : text) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative and count as control
    // characters.
    const auto u = static_cast<unsigned char>(c);
    if (c == '\\' || c == ':' || u < 0x20 || u == 0x7f) return false;
  }
  return true;
}

}  // namespace

bool safe_entry_name(std::string_view name) {
  if (name.empty() || name.front() == '/' || !plain_characters(name)) return false;
  // Drops one slash only, so "a//" still ends in an empty component and is refused.
  if (name.back() == '/') name.remove_suffix(1);
  if (name.empty()) return false;
  for (const auto part : components(name)) {
    if (part.empty() || part == "." || part == "..") return false;
  }
  return true;
}

bool safe_link_target(std::string_view name, std::string_view target) {
  if (!safe_entry_name(name) || target.empty() || target.front() == '/' || !plain_characters(target)) return false;
  // Without "..", a target can only lead down from the link's own folder, also
  // through other links that obey the same rule.
  for (const auto part : components(target)) {
    if (part == "..") return false;
  }
  return true;
}

}  // namespace util
