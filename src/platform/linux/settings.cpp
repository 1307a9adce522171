/*
 * Reads and writes two desktop settings, the theme and the display of hidden files, through
 * GSettings, while callers keep using Windows registry numbers. The public functions at the end
 * pick a setting by its name and pass the work to a read or write helper. Each helper goes through
 * open(), which yields nothing when a schema or key is missing, so the next candidate can be
 * tried. Writers reject unknown numbers before touching GSettings and sync before they report the
 * result of a write.
 */
#include "platform/settings.h"

#include <gio/gio.h>

#include <memory>
#include <string>

namespace platform::settings {
namespace {

// Where a Linux desktop keeps the settings that it has.
struct Place {
  const char* schema;
  const char* key;
};

// The file managers' and file choosers' "show hidden files", newest first; every one
// whose schema is installed is written, the first one found is read.
constexpr Place kShowHidden[] = {
    {"org.gtk.gtk4.Settings.FileChooser", "show-hidden"},
    {"org.gtk.Settings.FileChooser", "show-hidden"},
    {"org.gnome.nautilus.preferences", "show-hidden-files"},
};
constexpr Place kColorScheme = {"org.gnome.desktop.interface", "color-scheme"};
constexpr Place kGtkTheme = {"org.gnome.desktop.interface", "gtk-theme"};

// The Windows numbers of the two settings that exist here.
constexpr std::uint32_t kDark = 0, kLight = 1;      // AppsUseLightTheme
constexpr std::uint32_t kShown = 1, kHidden = 2;    // Explorer's "Hidden"

struct SettingsDeleter {
  void operator()(GSettings* settings) const { g_object_unref(settings); }
};
using SettingsPtr = std::unique_ptr<GSettings, SettingsDeleter>;

// The settings object of a schema that is installed and has the key, else nothing.
SettingsPtr open(const Place& place) {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (source == nullptr) return nullptr;
  // TRUE also searches the parent sources, so schemas installed system-wide are found behind a
  // user's own. The lookup returns a reference that must be released, unlike the default source
  // above, which is borrowed.
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, place.schema, TRUE);
  if (schema == nullptr) return nullptr;
  const bool has_key = g_settings_schema_has_key(schema, place.key);
  SettingsPtr settings;
  if (has_key) settings.reset(g_settings_new_full(schema, nullptr, nullptr));
  // The settings object holds its own reference to the schema, so this one is dropped whether or
  // not the key was found.
  g_settings_schema_unref(schema);
  return settings;
}

std::string get_string(GSettings* settings, const char* key) {
  gchar* value = g_settings_get_string(settings, key);
  std::string text = value != nullptr ? value : "";
  g_free(value);
  return text;
}

bool ends_with(const std::string& text, const std::string& tail) {
  // The size test must come first: for "Yaru" and "-dark", 4 - 5 would wrap around as an unsigned
  // value and compare() would throw.
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// GSettings setters return FALSE when the key is not writable, for example when an administrator
// has locked it; that becomes an error naming the schema and key.
util::Status checked(gboolean written, const Place& place) {
  if (written) return {};
  return util::fail(std::string("GSettings refuse d'écrire ") + place.schema + " " + place.key);
}

std::optional<std::uint32_t> read_theme() {
  if (auto settings = open(kColorScheme)) {
    // Any value other than "prefer-dark" counts as light, and gtk-theme is not consulted once this
    // key exists.
    return get_string(settings.get(), kColorScheme.key) == "prefer-dark" ? kDark : kLight;
  }
  if (auto settings = open(kGtkTheme)) {
    return ends_with(get_string(settings.get(), kGtkTheme.key), "-dark") ? kDark : kLight;
  }
  return std::nullopt;
}

util::Status write_theme(std::uint32_t number) {
  if (number != kDark && number != kLight) return util::fail("valeur de thème inconnue");
  if (auto settings = open(kColorScheme)) {
    auto status = checked(g_settings_set_string(settings.get(), kColorScheme.key,
                                                number == kDark ? "prefer-dark" : "default"),
                          kColorScheme);
    // Setters only queue the change; the sync blocks until it has been handed to the backend,
    // which matters if the process exits soon after.
    g_settings_sync();
    return status;
  }
  // Desktops without a colour scheme switch between a theme and its "-dark" variant.
  if (auto settings = open(kGtkTheme)) {
    std::string theme = get_string(settings.get(), kGtkTheme.key);
    const bool dark = ends_with(theme, "-dark");
    if (number == kDark && !dark) theme += "-dark";
    // Drops the five characters of "-dark": "Adwaita-dark" has 12 and becomes "Adwaita" with 7. A
    // theme already in the requested variant is written back unchanged.
    if (number == kLight && dark) theme.resize(theme.size() - 5);
    auto status = checked(g_settings_set_string(settings.get(), kGtkTheme.key, theme.c_str()), kGtkTheme);
    g_settings_sync();
    return status;
  }
  return util::fail("org.gnome.desktop.interface introuvable");
}

std::optional<std::uint32_t> read_show_hidden() {
  for (const auto& place : kShowHidden) {
    if (auto settings = open(place)) return g_settings_get_boolean(settings.get(), place.key) ? kShown : kHidden;
  }
  return std::nullopt;
}

util::Status write_show_hidden(std::uint32_t number) {
  if (number != kShown && number != kHidden) return util::fail("valeur inconnue pour les fichiers cachés");
  bool any = false;
  for (const auto& place : kShowHidden) {
    auto settings = open(place);
    if (!settings) continue;
    any = true;
    auto status = checked(g_settings_set_boolean(settings.get(), place.key, number == kShown), place);
    // The first refusal ends the loop, leaving later places untouched; earlier ones keep their new
    // value and are still synced.
    if (!status) {
      g_settings_sync();
      return status;
    }
  }
  g_settings_sync();
  if (!any) return util::fail("aucun réglage de fichiers cachés sur ce bureau");
  return {};
}

}  // namespace

// Tells whether a key exists to read, not whether it can be written; write_number may still fail
// on a locked key.
bool available(const Setting& setting) {
  if (setting.name == "theme") return open(kColorScheme) || open(kGtkTheme);
  if (setting.name == "fichiers-caches") {
    for (const auto& place : kShowHidden) {
      if (open(place)) return true;
    }
  }
  return false;
}

std::optional<std::uint32_t> read_number(const Setting& setting) {
  if (setting.name == "theme") return read_theme();
  if (setting.name == "fichiers-caches") return read_show_hidden();
  return std::nullopt;
}

util::Status write_number(const Setting& setting, std::uint32_t number) {
  if (setting.name == "theme") return write_theme(number);
  if (setting.name == "fichiers-caches") return write_show_hidden(number);
  return util::fail("réglage absent de ce bureau : " + setting.name);
}

}  // namespace platform::settings
