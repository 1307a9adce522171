#pragma once
// Reading a shortcut text ("Super+Alt+Space"), shared by both systems' shortcut backends.
#include <optional>
#include <string>

namespace util {

// The parts of a shortcut text, checked but not yet tied to a system.
struct ShortcutParts {
  bool super = false, alt = false, control = false, shift = false;
  std::string key;  // "Space", or one letter or digit in upper case
};
// Reads the text; none when a part is unknown, repeated or the key is missing.
std::optional<ShortcutParts> parse_shortcut(const std::string& text);

}  // namespace util
