// Reading a shortcut text, shared by both systems' shortcut backends.
#include <cctype>

#include "util/shortcut_text.h"

namespace util {

// Modifiers may come in any order, but before the key, and their names are matched with exact
// case.
std::optional<ShortcutParts> parse_shortcut(const std::string& text) {
  ShortcutParts parsed;
  std::size_t start = 0;
  bool have_key = false;
  for (;;) {
    // In "Super+Alt+Space" start moves from 0 to 6 to 10; the last search finds no plus, so the
    // part runs to the end.
    const std::size_t plus = text.find('+', start);
    const std::string part = text.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
    if (part.empty() || have_key) return std::nullopt;  // "A++B", a trailing "+", or something after the key
    bool* modifier = nullptr;
    if (part == "Super") modifier = &parsed.super;
    else if (part == "Alt") modifier = &parsed.alt;
    else if (part == "Control") modifier = &parsed.control;
    else if (part == "Shift") modifier = &parsed.shift;
    if (modifier != nullptr) {
      // The flag is already set when the modifier came before, as in "Alt+Alt+B".
      if (*modifier) return std::nullopt;
      *modifier = true;
    } else if (part == "Space") {
      parsed.key = part;
      have_key = true;
    } else if (part.size() == 1 && std::isalnum(static_cast<unsigned char>(part[0]))) {
      // "k" and "K" give the same key. The cast keeps a negative char out of the cctype functions,
      // where it is undefined.
      parsed.key = std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(part[0]))));
      have_key = true;
    } else {
      return std::nullopt;
    }
    if (plus == std::string::npos) break;
    start = plus + 1;
  }
  // Reached when the text holds modifiers alone, such as "Super+Alt".
  if (!have_key) return std::nullopt;
  return parsed;
}

}  // namespace util
