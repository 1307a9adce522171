#pragma once
// The user's desktop settings that an answer may change (light or dark theme, hidden
// files shown…). Each is known by the program's name and by where Windows keeps it:
// DWORD values under a key of the current user. The Windows backend reads and writes
// those values and tells running programs; the Linux backend maps the settings that the
// desktop really has onto GSettings and reports the others as not available.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/result.h"

namespace platform::settings {

struct Setting {
  std::string name;                 // the program's name: "theme", "fichiers-caches", …
  std::string key;                  // Windows: the key under HKEY_CURRENT_USER
  std::vector<std::string> values;  // Windows: the DWORD values; all written, the first read
};

// Whether this desktop has the setting at all (always on Windows).
bool available(const Setting& setting);

// The number the setting holds now, as Windows stores it (on Linux the desktop's state
// expressed as that number); nothing when it cannot be read.
std::optional<std::uint32_t> read_number(const Setting& setting);

// Stores the number (every value, in order; the first failure stops), then tells running
// programs about the change. The system's error text on failure.
util::Status write_number(const Setting& setting, std::uint32_t number);

}  // namespace platform::settings
