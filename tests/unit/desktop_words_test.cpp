// The words the program uses for its shortcuts and the way to its menu, per system and
// language, and after the start fell back to the other combination or found no tray.
#include <gtest/gtest.h>

#include "i18n/desktop_words.h"

namespace velorin {
namespace {

using i18n::Desktop;

TEST(ShortcutWords, NameTheKeysTheUserPressesOnEachSystem) {
  const struct {
    const char* key;
    bool french;
    Desktop desktop;
    bool fallback;
    const char* words;
  } cases[] = {
      {"Space", true, Desktop::Windows, false, "Windows + Alt + Espace"},
      {"Space", false, Desktop::Windows, false, "Windows + Alt + Space"},
      {"V", true, Desktop::Windows, false, "Windows + Alt + V"},
      {"H", false, Desktop::Windows, false, "Windows + Alt + H"},
      {"Space", true, Desktop::Linux, false, "Super + Alt + Espace"},
      {"Space", false, Desktop::Linux, false, "Super + Alt + Space"},
      {"V", true, Desktop::Linux, false, "Super + Alt + V"},
      {"H", false, Desktop::Linux, false, "Super + Alt + H"},
      {"Space", true, Desktop::Linux, true, "Ctrl + Alt + Maj + Espace"},
      {"V", false, Desktop::Linux, true, "Ctrl + Alt + Shift + V"},
      {"H", true, Desktop::Windows, true, "Ctrl + Alt + Maj + H"},
      {"H", false, Desktop::Windows, true, "Ctrl + Alt + Shift + H"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(i18n::shortcut_words(c.key, c.french, c.desktop, c.fallback), c.words) << c.key << " " << c.french;
}

TEST(MenuWay, PointsAtTheIconOnlyWhereThereIsOne) {
  const struct {
    bool french;
    Desktop desktop;
    bool tray;
    const char* words;
  } cases[] = {
      {true, Desktop::Windows, true, "mon icône en bas à droite, près de l'horloge"},
      {false, Desktop::Windows, true, "my icon at the bottom right, by the clock"},
      {true, Desktop::Linux, true, "mon icône dans la zone de notification"},
      {false, Desktop::Linux, true, "my icon in the system tray"},
      {true, Desktop::Linux, false, "mon menu, ouvert par la commande « velorin --menu »"},
      {false, Desktop::Linux, false, "my menu, opened with the command \"velorin --menu\""},
  };
  for (const auto& c : cases) EXPECT_EQ(i18n::menu_way(c.french, c.desktop, c.tray), c.words);
}

// The menu's command as the user can type it in a shell, whatever the executable's path
// holds: by name when PATH finds it, else by its full path, quoted where a shell would
// split or expand it; never a path that cannot be typed.
TEST(MenuCommand, NamesWhatTheUserCanType) {
  const struct {
    const char* name;
    bool on_path;
    std::string executable;
    std::string command;
  } cases[] = {
      {"on PATH", true, "/opt/velorin/velorin", "velorin --menu"},
      {"a build folder", false, "/home/ana/velorin/build/linux/velorin", "/home/ana/velorin/build/linux/velorin --menu"},
      {"a space", false, "/home/ana/My Apps/velorin", "'/home/ana/My Apps/velorin' --menu"},
      {"a quote", false, "/home/o'neil/velorin", "'/home/o'\\''neil/velorin' --menu"},
      {"a command substitution", false, "/tmp/$(rm -rf ~)/velorin", "'/tmp/$(rm -rf ~)/velorin' --menu"},
      {"back quotes and a semicolon", false, "/tmp/`id`;x/velorin", "'/tmp/`id`;x/velorin' --menu"},
      {"a glob and a tilde", false, "/tmp/*/~x/velorin", "'/tmp/*/~x/velorin' --menu"},
      {"accents", false, "/home/zoé/velorin", "'/home/zoé/velorin' --menu"},
      {"a line break", false, "/tmp/a\nrm -rf ~/velorin", "velorin --menu"},
      {"a terminal escape", false, "/tmp/\x1b[2J/velorin", "velorin --menu"},
      {"not UTF-8", false, "/tmp/\xff\xfe/velorin", "velorin --menu"},
      {"a relative path", false, "build/velorin", "velorin --menu"},
      {"no path", false, "", "velorin --menu"},
  };
  for (const auto& c : cases) EXPECT_EQ(i18n::menu_command(c.on_path, c.executable), c.command) << c.name;
  // What the start notes is what every text names.
  i18n::note_menu_reach("/home/ana/velorin/build/linux/velorin --menu", false);
  EXPECT_EQ(i18n::menu_way(false, Desktop::Linux, false),
            "my menu, opened with the command \"/home/ana/velorin/build/linux/velorin --menu\"");
  EXPECT_EQ(i18n::menu_way(true, Desktop::Linux, false),
            "mon menu, ouvert par la commande « /home/ana/velorin/build/linux/velorin --menu »");
  i18n::note_menu_reach(i18n::kMenuCommand, false);
}

// The start records what it got; every later text follows it. The flags are the
// process's own: the test puts them back.
TEST(ShortcutWords, FollowTheCombinationTheStartTook) {
  const bool windows = i18n::kThisDesktop == Desktop::Windows;
  EXPECT_EQ(i18n::shortcut_words("V", false), windows ? "Windows + Alt + V" : "Super + Alt + V");
  i18n::note_fallback_shortcut("V");
  EXPECT_EQ(i18n::shortcut_words("V", false), "Ctrl + Alt + Shift + V");
  EXPECT_EQ(i18n::shortcut_words("V", true), "Ctrl + Alt + Maj + V");
  // The other keys kept their main combination.
  EXPECT_EQ(i18n::shortcut_words("H", true), windows ? "Windows + Alt + H" : "Super + Alt + H");
  i18n::note_tray_shown(false);
  EXPECT_EQ(i18n::menu_way(false), windows ? "my icon at the bottom right, by the clock"
                                           : "my menu, opened with the command \"velorin --menu\"");
  i18n::note_tray_shown(true);
  i18n::note_fallback_shortcut("V", false);
}

}  // namespace
}  // namespace velorin
