#pragma once
// Key combinations as answers write them ("ctrl+s", "CTRL + S", "alt+f4", "début"):
// the names the program knows and how a combination becomes keys.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/input.h"
#include "util/result.h"

namespace velorin::desk::win::input {

// The Windows virtual-key number of a key name (already lower-cased): the named keys
// and f1 to f12 (leading zeros and one '+' after the "f" allowed); nothing otherwise.
std::optional<std::uint16_t> named_key(std::string_view name);

// The full Unicode lower case of a text.
std::string lower_case(std::string_view text);

// The keys of a combination, in order: lower-cased, split at every '+', each part
// trimmed and empty parts skipped. A part that is neither a name nor one character
// (up to U+FFFF) gives "touche inconnue : {}" / "unknown key: {}" with the part.
util::Result<std::vector<platform::input::KeyPart>> parse_combination(std::string_view combo);

}  // namespace velorin::desk::win::input
