// The settings that a Linux desktop really has, against a GSettings memory store.
#include <gtest/gtest.h>

#include <gio/gio.h>

#include <string>

#include "i18n/i18n.h"
#include "support/test_support.h"
#include "sys/windows/settings.h"

namespace velorin {
namespace {

// Asked beforehand because g_settings_new aborts the whole process when a schema is missing. The
// source itself is null when no schemas are installed at all, and TRUE extends the lookup to the
// parent sources.
bool has_schema(const char* id) {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, id, TRUE) : nullptr;
  if (schema == nullptr) return false;
  g_settings_schema_unref(schema);
  return true;
}

// Reads the desktop's key directly, so that a write is checked without relying on the program's
// own reading. The string belongs to the caller and is copied before it is freed.
std::string read_string(const char* schema, const char* key) {
  GSettings* settings = g_settings_new(schema);
  gchar* value = g_settings_get_string(settings, key);
  std::string text = value;
  g_free(value);
  g_object_unref(settings);
  return text;
}

bool read_bool(const char* schema, const char* key) {
  GSettings* settings = g_settings_new(schema);
  const bool value = g_settings_get_boolean(settings, key);
  g_object_unref(settings);
  return value;
}

// The tests write real desktop keys; the memory backend keeps those writes inside this process,
// away from the user's own settings.
class SettingsLinux : public ::testing::Test {
 protected:
  void SetUp() override {
    // The memory store is chosen before the first GSettings use of the process.
    env.set("GSETTINGS_BACKEND", "memory");
    if (!has_schema("org.gnome.desktop.interface") || !has_schema("org.gtk.Settings.FileChooser")) {
      GTEST_SKIP() << "the desktop's settings schemas are not installed";
    }
  }
  test::ScopedEnv env;
};

// The first check relies on the colour scheme still being at its schema default, and the last
// write puts it back to that value.
TEST_F(SettingsLinux, ThemeIsTheColourScheme) {
  EXPECT_EQ(sys::windows::read_setting("windows", "theme").value(), "clair");
  // Spaces, quotes and capitals around a value are forgiven: " 'Sombre' " is stored as prefer-dark
  // and reads back as sombre.
  ASSERT_TRUE(sys::windows::write_setting("windows", "theme", " 'Sombre' ").ok());
  EXPECT_EQ(read_string("org.gnome.desktop.interface", "color-scheme"), "prefer-dark");
  EXPECT_EQ(sys::windows::read_setting("windows", "theme").value(), "sombre");
  ASSERT_TRUE(sys::windows::write_setting("windows", "theme", "clair").ok());
  EXPECT_EQ(read_string("org.gnome.desktop.interface", "color-scheme"), "default");
  EXPECT_EQ(sys::windows::read_setting("windows", "theme").value(), "clair");
}

// Both directions are written, so the result does not depend on the value the key starts with.
TEST_F(SettingsLinux, HiddenFilesAreTheFileManagersSetting) {
  ASSERT_TRUE(sys::windows::write_setting("windows", "fichiers-caches", "afficher").ok());
  EXPECT_TRUE(read_bool("org.gtk.Settings.FileChooser", "show-hidden"));
  EXPECT_EQ(sys::windows::read_setting("windows", "fichiers-caches").value(), "afficher");
  ASSERT_TRUE(sys::windows::write_setting("windows", "fichiers-caches", "masquer").ok());
  EXPECT_FALSE(read_bool("org.gtk.Settings.FileChooser", "show-hidden"));
  EXPECT_EQ(sys::windows::read_setting("windows", "fichiers-caches").value(), "masquer");
}

// The expected sentences go through the same language choice as the program's, so the test holds
// in French and in English.
TEST_F(SettingsLinux, RefusalsInTheUsersLanguage) {
  struct Case {
    const char* scope;
    const char* key;
    const char* value;
    std::string error;
  };
  // Four different refusals: a setting this desktop lacks, a value outside the allowed ones, a
  // wrong scope and an unknown key. The last two show that scope and key are case sensitive,
  // unlike the theme's value.
  const Case cases[] = {
      {"windows", "transparence", "oui",
       i18n::pick("le réglage transparence n'existe pas sur ce bureau, seulement sur Windows",
                  "the setting transparence doesn't exist on this desktop, only on Windows")},
      {"windows", "barre-des-taches", "sombre",
       i18n::pick("barre-des-taches se règle sur gauche ou centre", "barre-des-taches can be set to gauche or centre")},
      {"Windows", "theme", "clair",
       i18n::pick("seuls les réglages « windows » sont possibles", "only \"windows\" settings are possible")},
      {"windows", "Theme", "clair", i18n::pick("je ne connais pas le réglage Theme", "I don't know the setting Theme")},
  };
  for (const auto& c : cases) EXPECT_EQ(sys::windows::write_setting(c.scope, c.key, c.value).error(), c.error) << c.key;
  // Reading a setting that this desktop lacks is refused with the same sentence as writing one.
  EXPECT_EQ(sys::windows::read_setting("windows", "extensions").error(),
            i18n::pick("le réglage extensions n'existe pas sur ce bureau, seulement sur Windows",
                       "the setting extensions doesn't exist on this desktop, only on Windows"));
}

}  // namespace
}  // namespace velorin
