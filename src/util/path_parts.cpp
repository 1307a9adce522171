/*
 * Compares and shortens paths by whole components, so /home/ann does not cover /home/anna. Display
 * first asks the prefix test whether the path lies under home, then cuts the path's own text after
 * the last home component.
 */
#include "util/path_parts.h"

#include "util/fold.h"
#include "util/unicode.h"
#include "util/utf.h"

namespace util {

const char* home_variable() {
#ifdef _WIN32
  return "USERPROFILE";
#else
  return "HOME";
#endif
}

std::vector<std::string> path_components(const std::filesystem::path& path) {
  std::vector<std::string> parts;
  for (const auto& part : path) {
    auto text = path_to_utf8(part);
    if (!text.empty()) parts.push_back(std::move(text));
  }
  return parts;
}

bool starts_with_components(const std::filesystem::path& path, const std::filesystem::path& prefix,
                            bool ignore_case) {
  const auto whole = path_components(path);
  const auto head = path_components(prefix);
  if (head.empty() || head.size() > whole.size()) return false;
  for (std::size_t i = 0; i < head.size(); ++i) {
    // Both sides are lowered for the comparison only; the stored components keep their case.
    if (ignore_case ? lower_unicode(whole[i]) != lower_unicode(head[i])
                    : whole[i] != head[i]) {
      return false;
    }
  }
  return true;
}

std::string display_under_home(const std::filesystem::path& path, const std::filesystem::path& home) {
  if (!starts_with_components(path, home, false)) return path_to_utf8(path);
  // Past the home's components in the path's own text, so that the rest keeps the
  // separators it was written with ("~/Documents/Factures" stays so on Windows).
  const std::string text = path_to_utf8(path);
  // Searching onward from `at` keeps repeated names apart. For /home/u/Docs under /home/u, the
  // parts "/", "home" and "u" move it to 1, 5 and 7, leaving "/Docs".
  std::size_t at = 0;
  std::size_t left = path_components(home).size();
  for (const auto& part : path) {
    if (left == 0) break;
    const std::string name = path_to_utf8(part);
    // Empty parts are not in the count taken from path_components, so they must not use up `left`
    // either.
    if (name.empty()) continue;
    const auto found = text.find(name, at);
    if (found == std::string::npos) break;
    at = found + name.size();
    --left;
  }
  std::string rest = text.substr(at);
  const auto is_separator = [](char c) { return c == '/' || c == static_cast<char>(std::filesystem::path::preferred_separator); };
  // Leading separators go because "~/" brings its own; the home folder itself is shown as "~/".
  std::size_t start = 0;
  while (start < rest.size() && is_separator(rest[start])) ++start;
  return "~/" + rest.substr(start);
}

}  // namespace util
