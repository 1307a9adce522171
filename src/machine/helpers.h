#pragma once
// Small helpers shared by the desktop actions: the home folder, how a path is shown
// in messages, the clock of the journal, the folding of user words, and a trim.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace velorin::machine {

// The user's home folder: USERPROFILE on Windows, HOME on Linux; empty when unset or
// not valid Unicode. Read at every call.
std::filesystem::path home_dir();

// "~/" and the rest of the path when it lies under the home folder (compared by whole
// components, letter case included), the rest keeping its separators; the whole path
// otherwise, and whenever the home folder is unknown.
std::string display_path(const std::filesystem::path& path);

// Milliseconds since the Unix epoch from the precise wall clock; 0 before 1970.
std::int64_t now_ms();

// Full Unicode lower case, then à â ä → a, ç → c, è é ê ë → e, î ï → i, ô ö → o,
// ù û ü → u. Nothing else changes (á, ñ, ÿ, æ, œ… stay).
std::string fold_for_compare(std::string_view text);

// Every occurrence of the character removed from both ends, nothing in between.
std::string trim_char(std::string_view text, char32_t c);

}  // namespace velorin::machine
