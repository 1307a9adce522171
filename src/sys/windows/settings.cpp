/*
 * Reads and writes a few desktop settings by their French names, through one table that ties each
 * name to a registry key, its values and two options with their numbers. Reading and writing both
 * look up the row first, then check that this desktop has the setting before they touch it.
 * Failures come back as messages in the user's language.
 */
#include "sys/windows/settings.h"

#include "i18n/i18n.h"
#include "platform/settings.h"
#include "util/text.h"
#include "util/fold.h"
#include "util/unicode.h"

namespace velorin::sys::windows {
namespace {

constexpr const char* kPersonalize = "Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr const char* kAdvanced = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced";

std::string fill(std::string_view pattern, std::initializer_list<std::string_view> values) {
  return util::fill_in(pattern, values);
}

platform::settings::Setting platform_setting(const SettingSpec& known) {
  return {known.name, known.key, known.value_names};
}

// A setting of the table that this desktop does not have (only on systems other than Windows).
util::Status require_available(const SettingSpec& known) {
  if (platform::settings::available(platform_setting(known))) return {};
  return util::fail(fill(i18n::pick("le réglage {} n'existe pas sur ce bureau, seulement sur Windows",
                                    "the setting {} doesn't exist on this desktop, only on Windows"),
                         {known.name}));
}

}  // namespace

// The order of the two options matters: read_setting falls back on the second when no number is
// stored. The numbers follow no pattern, "fichiers-caches" using 1 and 2, so they must not be
// derived from the position.
const std::vector<SettingSpec>& setting_table() {
  static const std::vector<SettingSpec> table = {
      {"theme", kPersonalize, {"AppsUseLightTheme", "SystemUsesLightTheme"}, {"sombre", 0}, {"clair", 1}},
      {"transparence", kPersonalize, {"EnableTransparency"}, {"oui", 1}, {"non", 0}},
      {"extensions", kAdvanced, {"HideFileExt"}, {"afficher", 0}, {"masquer", 1}},
      {"fichiers-caches", kAdvanced, {"Hidden"}, {"afficher", 1}, {"masquer", 2}},
      {"barre-des-taches", kAdvanced, {"TaskbarAl"}, {"gauche", 0}, {"centre", 1}},
  };
  return table;
}

util::Result<SettingSpec> setting_spec(std::string_view scope, std::string_view key) {
  if (scope != "windows") {
    return util::fail(i18n::pick("seuls les réglages « windows » sont possibles",
                                 "only \"windows\" settings are possible"));
  }
  // The key must match exactly, capitals included; only the requested value in write_setting is
  // normalized.
  for (const auto& row : setting_table()) {
    if (row.name == key) return row;
  }
  return util::fail(fill(i18n::pick("je ne connais pas le réglage {}", "I don't know the setting {}"), {key}));
}

util::Result<std::string> read_setting(std::string_view scope, std::string_view key) {
  auto known = setting_spec(scope, key);
  if (!known) return util::Error{known.error()};
  if (auto status = require_available(*known); !status) return util::Error{status.error()};
  // With no number to read, the second option is reported: "clair" for "theme", "masquer" for
  // "extensions".
  const std::uint32_t number = platform::settings::read_number(platform_setting(*known)).value_or(known->second.dword);
  if (number == known->first.dword) return known->first.name;
  if (number == known->second.dword) return known->second.name;
  // A number that fits neither option is a successful answer, not an error: 0 for
  // "fichiers-caches", for instance.
  return std::string("inconnu");
}

util::Status write_setting(std::string_view scope, std::string_view key, std::string_view requested) {
  auto known = setting_spec(scope, key);
  if (!known) return util::Error{known.error()};
  // Blanks go first so that the apostrophes are at the ends: " 'Sombre' " becomes "sombre".
  const std::string wanted = util::lower_unicode(std::string_view(util::trim_char(util::trim_unicode(requested), U'\'')));
  const SettingOption* option = wanted == known->first.name    ? &known->first
                                : wanted == known->second.name ? &known->second
                                                              : nullptr;
  if (option == nullptr) {
    return util::fail(fill(i18n::pick("{} se règle sur {} ou {}", "{} can be set to {} or {}"),
                           {known->name, known->first.name, known->second.name}));
  }
  // Checked after the value, so a wrong value gets the message listing the two options even on a
  // desktop without the setting.
  if (auto status = require_available(*known); !status) return status;
  return platform::settings::write_number(platform_setting(*known), option->dword);
}

}  // namespace velorin::sys::windows
