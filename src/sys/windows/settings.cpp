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

std::string fill(std::string text, std::initializer_list<std::string_view> values) {
  std::size_t from = 0;
  for (const auto value : values) {
    const auto at = text.find("{}", from);
    if (at == std::string::npos) break;
    text.replace(at, 2, value);
    from = at + value.size();
  }
  return text;
}

platform::settings::Setting platform_setting(const SettingSpec& spec) {
  return {spec.name, spec.key, spec.value_names};
}

// A setting of the table that this desktop does not have (only on systems other than Windows).
util::Status require_available(const SettingSpec& spec) {
  if (platform::settings::available(platform_setting(spec))) return {};
  return util::fail(fill(i18n::pick("le réglage {} n'existe pas sur ce bureau, seulement sur Windows",
                                    "the setting {} doesn't exist on this desktop, only on Windows"),
                         {spec.name}));
}

}  // namespace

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
  for (const auto& row : setting_table()) {
    if (row.name == key) return row;
  }
  return util::fail(fill(i18n::pick("je ne connais pas le réglage {}", "I don't know the setting {}"), {key}));
}

util::Result<std::string> read_setting(std::string_view scope, std::string_view key) {
  auto spec = setting_spec(scope, key);
  if (!spec) return util::Error{spec.error()};
  if (auto status = require_available(*spec); !status) return util::Error{status.error()};
  const std::uint32_t number = platform::settings::read_number(platform_setting(*spec)).value_or(spec->second.dword);
  if (number == spec->first.dword) return spec->first.name;
  if (number == spec->second.dword) return spec->second.name;
  return std::string("inconnu");
}

util::Status write_setting(std::string_view scope, std::string_view key, std::string_view requested) {
  auto spec = setting_spec(scope, key);
  if (!spec) return util::Error{spec.error()};
  const std::string wanted = util::lower_unicode(std::string_view(util::trim_char(util::trim_unicode(requested), U'\'')));
  const SettingOption* option = wanted == spec->first.name    ? &spec->first
                                : wanted == spec->second.name ? &spec->second
                                                              : nullptr;
  if (option == nullptr) {
    return util::fail(fill(i18n::pick("{} se règle sur {} ou {}", "{} can be set to {} or {}"),
                           {spec->name, spec->first.name, spec->second.name}));
  }
  if (auto status = require_available(*spec); !status) return status;
  return platform::settings::write_number(platform_setting(*spec), option->dword);
}

}  // namespace velorin::sys::windows
