#pragma once
// The five settings of the current user that a [REGLER:] action may change, each with
// exactly two named options. The option names are French words in both UI languages:
// they are what answers write and what the confirmation question shows.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace velorin::sys::windows {

struct SettingOption {
  std::string name;
  std::uint32_t dword = 0;
};

struct SettingSpec {
  std::string name;                      // the key that actions use, lower case
  std::string key;                       // the registry key under HKEY_CURRENT_USER
  std::vector<std::string> value_names;  // all written, only the first read
  SettingOption first;
  SettingOption second;                  // what an unreadable value counts as
};

// The fixed table, in its order: theme, transparence, extensions, fichiers-caches, barre-des-taches.
const std::vector<SettingSpec>& setting_table();

// The row of scope and key (both exact, case-sensitive), or the refusal text.
util::Result<SettingSpec> setting_spec(std::string_view scope, std::string_view key);

// The name of the option the setting has now ("inconnu" when the stored number is
// neither option), or an error text: unknown scope or key, or a setting this desktop
// does not have.
util::Result<std::string> read_setting(std::string_view scope, std::string_view key);

// Writes the requested option (blanks, then apostrophes trimmed, then lower-cased) and
// tells running programs; the error text when the option or the write is refused.
util::Status write_setting(std::string_view scope, std::string_view key, std::string_view requested);

}  // namespace velorin::sys::windows
