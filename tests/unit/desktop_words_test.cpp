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
